// SPDX-License-Identifier: MIT
#include "drivers/x11/monitors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <string>

#include "drivers/screen/edid.h"
#include "drivers/screen/refresh_rate.h"
#include "util/printable.h"

namespace zirlep3::x11 {

namespace {

// The mode's rate in millihertz from its timing, halved for interlaced and
// doubled-scan modes' fields; 0 where the timing is not told.
int refresh_of(const XRRModeInfo& mode) {
  double lines = static_cast<double>(mode.vTotal);
  if (mode.modeFlags & RR_DoubleScan) lines *= 2;
  if (mode.modeFlags & RR_Interlace) lines /= 2;
  if (mode.hTotal == 0 || lines <= 0) return 0;
  return static_cast<int>(std::lround(static_cast<double>(mode.dotClock) * 1000.0 / (mode.hTotal * lines)));
}

// The monitor's own name from its EDID, where it has one, else the output's
// name; with the diagonal in whole inches where the output tells its size.
std::string name_of(Display* display, RROutput output, const XRROutputInfo& info) {
  std::string name(info.name, static_cast<std::size_t>(info.nameLen));
  const Atom edid = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
  if (edid != None) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XRRGetOutputProperty(display, output, edid, 0, 128, False, False, AnyPropertyType, &type, &format, &items,
                             &after, &data) == Success &&
        data) {
      if (format == 8) {
        const screen::MonitorIdentity identity = screen::read_edid(data, items);
        if (identity.valid && !identity.name.empty()) name = identity.name;
      }
      XFree(data);
    }
  }
  const double mm = std::hypot(static_cast<double>(info.mm_width), static_cast<double>(info.mm_height));
  if (const long inches = std::lround(mm / 25.4); !name.empty() && inches > 0)
    name.append(" ").append(std::to_string(inches)).append("\"");
  return name;
}

// The whole screen as one monitor, for a server without RandR 1.2.
Monitor whole_screen(Display* display) {
  const int screen = DefaultScreen(display);
  return {"screen", 0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen), 0};
}

}  // namespace

std::vector<Monitor> find_monitors(void* connection, bool names) {
  Display* display = static_cast<Display*>(connection);
  std::vector<Monitor> found;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) || !XRRQueryVersion(display, &major, &minor) ||
      (major == 1 && minor < 2)) {
    found.push_back(whole_screen(display));
    return found;
  }
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) {
    found.push_back(whole_screen(display));
    return found;
  }
  const RROutput primary = XRRGetOutputPrimary(display, root);
  // The primary output first, then the rest in the server's order.
  for (const bool primary_pass : {true, false}) {
    for (int i = 0; i < resources->noutput; ++i) {
      const RROutput output = resources->outputs[i];
      if ((output == primary) != primary_pass) continue;
      XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
      if (!info) continue;
      if (info->crtc != None && info->connection != RR_Disconnected) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
          Monitor m;
          m.x = crtc->x;
          m.y = crtc->y;
          m.width = static_cast<int>(crtc->width);
          m.height = static_cast<int>(crtc->height);
          for (int k = 0; k < resources->nmode; ++k)
            if (resources->modes[k].id == crtc->mode) m.refresh_mhz = refresh_of(resources->modes[k]);
          if (names) m.name = name_of(display, output, *info);
          if (m.width > 0 && m.height > 0) found.push_back(std::move(m));
          XRRFreeCrtcInfo(crtc);
        }
      }
      XRRFreeOutputInfo(info);
    }
  }
  XRRFreeScreenResources(resources);
  if (found.empty()) found.push_back(whole_screen(display));
  return found;
}

void print_monitors(const std::vector<Monitor>& monitors, std::FILE* out) {
  // Names come from the display server: printable() keeps control characters
  // in them from the terminal.
  int number = 0;
  for (const Monitor& m : monitors) {
    std::string line = std::to_string(++number) + "  " +
                       (m.name.empty() ? std::string("(unnamed)") : printable(m.name)) + "  " +
                       std::to_string(m.width) + "x" + std::to_string(m.height);
    if (m.refresh_mhz > 0) line += " @ " + screen::refresh_text(m.refresh_mhz) + " Hz";
    line += " at " + std::to_string(m.x) + "," + std::to_string(m.y);
    std::fprintf(out, "%s\n", line.c_str());
  }
}

}  // namespace zirlep3::x11
