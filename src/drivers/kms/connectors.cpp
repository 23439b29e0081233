// SPDX-License-Identifier: MIT
#include "drivers/kms/connectors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <xf86drm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "drivers/kms/device_access.h"
#include "drivers/screen/refresh_rate.h"

namespace zirlep3::kms {

namespace {

// Finds the DRM cards, opens those it can and collects their connected connectors with modes,
// timings and a CRTC to drive them. Devices::open walks the cards in number order and
// add_connectors appends to connected_, so a connector's place in that list is stable for a given
// set of cards. Each Connector refers to its card by index into cards_, whose descriptors Devices
// owns until take_card hands one over. list_connectors prints the collected data without asking
// the kernel again.
constexpr const char* kDriFolder = "/dev/dri";

// The card nodes in the order of their numbers: card2 before card10.
std::vector<std::string> card_paths() {
  // Sorting pairs compares the numbers first; sorting the paths as text would put card10 before
  // card2. A folder that cannot be opened gives an empty list.
  std::vector<std::pair<long, std::string>> found;
  if (DIR* dir = ::opendir(kDriFolder)) {
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strncmp(name, "card", 4) != 0 || !name[4]) continue;
      char* end = nullptr;
      const long number = std::strtol(name + 4, &end, 10);
      // Skips names with anything after the digits, since the whole rest of the name must be a
      // number.
      if (*end) continue;
      found.emplace_back(number, std::string(kDriFolder) + "/" + name);
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.second));
  return paths;
}

std::string connector_name(const drmModeConnector& c) {
  const char* type = drmModeGetConnectorTypeName(c.connector_type);
  return std::string(type ? type : "Unknown") + "-" + std::to_string(c.connector_type_id);
}

MonitorIdentity edid_of(int fd, const drmModeConnector& c) {
  MonitorIdentity id;
  drmModeObjectProperties* props = drmModeObjectGetProperties(fd, c.connector_id, DRM_MODE_OBJECT_CONNECTOR);
  if (!props) return id;
  // Stops at the first EDID that read_edid accepts. The property's value is the id of a blob, not
  // the data itself, and 0 means there is none.
  for (std::uint32_t i = 0; i < props->count_props && !id.valid; ++i) {
    drmModePropertyRes* prop = drmModeGetProperty(fd, props->props[i]);
    if (prop && std::strcmp(prop->name, "EDID") == 0 && props->prop_values[i] != 0) {
      if (drmModePropertyBlobRes* blob = drmModeGetPropertyBlob(fd, static_cast<std::uint32_t>(props->prop_values[i]))) {
        id = read_edid(static_cast<const std::uint8_t*>(blob->data), blob->length);
        drmModeFreePropertyBlob(blob);
      }
    }
    drmModeFreeProperty(prop);
  }
  drmModeFreeObjectProperties(props);
  return id;
}

// The CRTC that shows the connector now, else the first its encoders can use.
std::uint32_t crtc_for(int fd, const drmModeRes& res, const drmModeConnector& c, bool& lit, drmModeModeInfo& mode) {
  lit = false;
  if (c.encoder_id) {
    if (drmModeEncoder* enc = drmModeGetEncoder(fd, c.encoder_id)) {
      const std::uint32_t crtc_id = enc->crtc_id;
      drmModeFreeEncoder(enc);
      if (crtc_id) {
        if (drmModeCrtc* crtc = drmModeGetCrtc(fd, crtc_id)) {
          // A CRTC counts as lit only with both a valid mode and a framebuffer; one without them
          // is still returned as the CRTC to use.
          lit = crtc->mode_valid && crtc->buffer_id;
          mode = crtc->mode;
          drmModeFreeCrtc(crtc);
        }
        return crtc_id;
      }
    }
  }
  for (int e = 0; e < c.count_encoders; ++e) {
    drmModeEncoder* enc = drmModeGetEncoder(fd, c.encoders[e]);
    if (!enc) continue;
    // Bit i stands for the CRTC at position i in res.crtcs, not for a CRTC id: a mask of 6 (binary
    // 110) picks res.crtcs[1]. The mask has 32 bits, hence the limit on i.
    const std::uint32_t possible = enc->possible_crtcs;
    drmModeFreeEncoder(enc);
    for (int i = 0; i < res.count_crtcs && i < 32; ++i)
      if (possible & (1u << i)) return res.crtcs[i];
  }
  // No CRTC has the id 0, so 0 tells the caller that none was found.
  return 0;
}

std::string mode_text(const drmModeModeInfo& m) {
  return std::to_string(m.hdisplay) + "x" + std::to_string(m.vdisplay) + " @ " + screen::refresh_text(refresh_of(m)) +
         " Hz";
}

// Compares the timings that set size and refresh rate. The type bits are left out, so a difference
// in the preferred mark alone does not make two modes differ.
bool same_mode(const drmModeModeInfo& a, const drmModeModeInfo& b) {
  return a.hdisplay == b.hdisplay && a.vdisplay == b.vdisplay && a.clock == b.clock && a.htotal == b.htotal &&
         a.vtotal == b.vtotal && a.flags == b.flags;
}

}  // namespace

int refresh_of(const drmModeModeInfo& mode) {
  if (!mode.clock || !mode.htotal || !mode.vtotal) return static_cast<int>(mode.vrefresh) * 1000;
  // As the kernel counts it: an interlaced mode shows twice the frames, a
  // doubly scanned one half, each scanned more than once a fraction.
  long long lines = mode.vtotal;
  // A factor of 1000 turns kHz into Hz and another gives millihertz. With a clock of 148352,
  // htotal 2200 and vtotal 1125, 148352000000 / 2475000 gives 59940. The product needs more than
  // 32 bits.
  long long frames = 1000LL * 1000 * mode.clock;  // the clock is in kHz
  if (mode.flags & DRM_MODE_FLAG_INTERLACE) frames *= 2;
  if (mode.flags & DRM_MODE_FLAG_DBLSCAN) lines *= 2;
  if (mode.vscan > 1) lines *= mode.vscan;
  const long long per_frame = static_cast<long long>(mode.htotal) * lines;
  // Adding half the divisor rounds to the nearest millihertz instead of down.
  return static_cast<int>((frames + per_frame / 2) / per_frame);
}

// Descriptors that take_card closed or handed over are -1 by now, so they are not closed here.
Devices::~Devices() {
  for (Card& card : cards_)
    if (card.fd >= 0) ::close(card.fd);
}

bool Devices::open(std::string& reason, bool identify) {
  identify_ = identify;
  const std::vector<std::string> paths = card_paths();
  if (paths.empty()) {
    reason = "there is no DRM device (no " + std::string(kDriFolder) + "/card*)";
    return false;
  }
  // Keeps the first refusal only, and it is reported only if no card opens at all; one usable card
  // makes the call succeed.
  std::string refused;
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      // Saved at once, because building the strings below may change errno.
      const int error = errno;
      if (refused.empty()) {
        refused = "cannot open " + path + ": " + std::strerror(error);
        if (error == EACCES || error == EPERM) {
          const std::string why = why_refused(path);
          if (!why.empty()) refused += " (" + why + ")";
        }
      }
      continue;
    }
    // Only opened cards are stored, so the index is not the number in the path: if card0 is
    // refused, card1 gets index 0. The card must be in the list before add_connectors looks up its
    // descriptor.
    cards_.push_back({path, fd});
    add_connectors(cards_.size() - 1);
  }
  if (cards_.empty()) {
    reason = refused;
    return false;
  }
  return true;
}

void Devices::add_connectors(std::size_t card) {
  const int fd = cards_[card].fd;
  drmModeRes* res = drmModeGetResources(fd);
  if (!res) return;  // a device that only renders
  for (int i = 0; i < res->count_connectors; ++i) {
    // What the kernel knows already (the console probed the connectors as it
    // started, and probes again on a hot-plug) saves a probe of each monitor;
    // a connector that shows no monitor that way is probed.
    drmModeConnector* c = drmModeGetConnectorCurrent(fd, res->connectors[i]);
    if (!c || c->connection != DRM_MODE_CONNECTED || c->count_modes == 0) {
      drmModeFreeConnector(c);
      c = drmModeGetConnector(fd, res->connectors[i]);
    }
    if (!c) continue;
    if (c->connection == DRM_MODE_CONNECTED && c->count_modes > 0) {
      Connector out;
      out.card = card;
      out.id = c->connector_id;
      out.name = connector_name(*c);
      if (identify_) out.monitor = edid_of(fd, *c);
      out.width_mm = static_cast<int>(c->mmWidth);
      out.height_mm = static_cast<int>(c->mmHeight);
      for (int m = 0; m < c->count_modes; ++m) {
        const drmModeModeInfo& mode = c->modes[m];
        // modes and listed grow together, so an index that preferred_mode finds in listed is also
        // valid in modes.
        out.modes.push_back(mode);
        out.listed.push_back({mode.hdisplay, mode.vdisplay, refresh_of(mode),
                              (mode.type & DRM_MODE_TYPE_PREFERRED) != 0});
      }
      // Fills lit and current through references, so it has to run before out is moved into the
      // list.
      out.crtc = crtc_for(fd, *res, *c, out.lit, out.current);
      connected_.push_back(std::move(out));
    }
    drmModeFreeConnector(c);
  }
  drmModeFreeResources(res);
}

// Marks every descriptor -1, the kept one too, so that the destructor cannot close what the caller
// now owns. Returns -1 if keep.card is no index into cards_.
int Devices::take_card(const Connector& keep) {
  int kept = -1;
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    if (i == keep.card) {
      kept = cards_[i].fd;
    } else if (cards_[i].fd >= 0) {
      ::close(cards_[i].fd);
    }
    cards_[i].fd = -1;
  }
  return kept;
}

void list_connectors(const std::vector<Connector>& connectors, bool every_mode, std::FILE* out) {
  int number = 0;
  for (const Connector& c : connectors) {
    std::string line = std::to_string(++number) + "  " + c.name;
    // Valid only if the EDID was read, which needs open to be called with identify; otherwise name
    // and size are both left out.
    if (c.monitor.valid) {
      std::string who = c.monitor.name.empty() ? c.monitor.maker : c.monitor.name;
      if (!who.empty()) line += "  " + who;
      if (c.width_mm > 0 && c.height_mm > 0)
        line += "  " + std::to_string(c.width_mm) + " x " + std::to_string(c.height_mm) + " mm";
    }
    const int preferred = preferred_mode(c.listed);
    if (preferred >= 0) line += "  preferred " + mode_text(c.modes[static_cast<std::size_t>(preferred)]);
    line += c.lit ? ", current " + mode_text(c.current) : ", current off";
    std::fprintf(out, "%s\n", line.c_str());
    if (!every_mode) continue;
    for (const drmModeModeInfo& m : c.modes) {
      std::string marks;
      if (m.type & DRM_MODE_TYPE_PREFERRED) marks += " preferred";
      // The lit test comes first because current does not describe a shown mode when the connector
      // is off.
      if (c.lit && same_mode(m, c.current)) marks += " current";
      std::fprintf(out, "     %s%s\n", mode_text(m).c_str(), marks.c_str());
    }
  }
}

}  // namespace zirlep3::kms
