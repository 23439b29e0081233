// SPDX-License-Identifier: MIT
#include "drivers/win32/monitors.h"

#include <algorithm>

#include "util/printable.h"
#include "util/wide_text.h"

namespace zirlep3::win32 {

namespace {

// A rate of 0 or 1 is the driver's "hardware default", not a rate.
int rate_of(const DEVMODEW& mode) { return mode.dmDisplayFrequency > 1 ? static_cast<int>(mode.dmDisplayFrequency) : 0; }

// Called once for each monitor, with the vector from monitors() passed through `data`. It returns
// TRUE even for a monitor that cannot be described, because FALSE would end the enumeration and
// lose the ones after it.
BOOL CALLBACK add_monitor(HMONITOR handle, HDC, LPRECT, LPARAM data) {
  auto& found = *reinterpret_cast<std::vector<Monitor>*>(data);
  MONITORINFOEXW info{};
  // The size of the extended structure is what tells Windows to fill in szDevice as well.
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(handle, &info)) return TRUE;
  Monitor m;
  m.device = info.szDevice;
  m.area = info.rcMonitor;
  m.usable = info.rcWork;
  m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  // When the current settings cannot be read, the rate stays 0, which means unknown.
  if (::EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) m.refresh_hz = rate_of(mode);
  // The adapter's output names the monitor attached to it.
  DISPLAY_DEVICEW screen{};
  screen.cb = sizeof screen;
  if (::EnumDisplayDevicesW(info.szDevice, 0, &screen, 0) && screen.DeviceString[0]) m.name = narrow(screen.DeviceString);
  // Without a name from the driver the device name serves, less its four-character prefix:
  // "\\.\DISPLAY1" becomes "DISPLAY1". m.device keeps the full form, which the calls for modes
  // need.
  if (m.name.empty()) {
    std::wstring device = m.device;
    if (device.rfind(L"\\\\.\\", 0) == 0) device.erase(0, 4);
    m.name = narrow(device);
  }
  found.push_back(std::move(m));
  return TRUE;
}

}  // namespace

std::vector<Monitor> monitors() {
  std::vector<Monitor> found;
  ::EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&found));
  // Stable, so the other monitors keep their order: B, A, C with A primary becomes A, B, C.
  std::stable_partition(found.begin(), found.end(), [](const Monitor& m) { return m.primary; });
  return found;
}

std::vector<DisplayMode> modes_of(const Monitor& monitor) {
  std::vector<DisplayMode> modes;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  for (DWORD i = 0; ::EnumDisplaySettingsW(monitor.device.c_str(), i, &mode); ++i) {
    const DisplayMode m{static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight), rate_of(mode)};
    // Windows can list one size and rate several times, for instance at different colour depths,
    // which DisplayMode does not hold.
    const bool seen = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& o) {
      return o.width == m.width && o.height == m.height && o.refresh_hz == m.refresh_hz;
    });
    if (!seen) modes.push_back(m);
  }
  return modes;
}

std::string mode_name(const DisplayMode& mode) {
  std::string name = std::to_string(mode.width);
  name += 'x';
  name += std::to_string(mode.height);
  if (mode.refresh_hz > 0) {
    name += '@';
    name += std::to_string(mode.refresh_hz);
  }
  return name;
}

// `found` is written only when a mode matches, so it keeps the caller's value when the result is
// false.
bool find_mode(const Monitor& monitor, const DisplayMode& wish, DisplayMode& found) {
  bool any = false;
  for (const DisplayMode& m : modes_of(monitor)) {
    if (m.width != wish.width || m.height != wish.height) continue;
    if (wish.refresh_hz > 0 && m.refresh_hz != wish.refresh_hz) continue;
    // With no rate wished for, a monitor running at 60 Hz that lists 75, 60 and 144 takes 75
    // first, then 60 as its current rate, and 144 no longer replaces it. If it runs at 50 Hz,
    // which is not listed for this size, 75 gives way to 144. With a rate wished for, the first
    // match stays.
    const bool better = !any || (wish.refresh_hz == 0 && (m.refresh_hz == monitor.refresh_hz ||
                                                          (found.refresh_hz != monitor.refresh_hz &&
                                                           m.refresh_hz > found.refresh_hz)));
    if (better) found = m;
    any = true;
  }
  return any;
}

void list_monitors(std::FILE* out, bool every_mode) {
  const std::vector<Monitor> all = monitors();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Monitor& m = all[i];
    // Names come from the monitor's driver: printable() keeps control
    // characters in them from the terminal.
    std::string line = std::to_string(i + 1) + "  " + (m.name.empty() ? std::string("(unnamed)") : printable(m.name)) +
                       "  " + std::to_string(m.area.right - m.area.left) + "x" +
                       std::to_string(m.area.bottom - m.area.top);
    if (m.refresh_hz > 0) line += " @ " + std::to_string(m.refresh_hz) + " Hz";
    // The place can be negative: a monitor to the left of the primary one may be at -1920,0.
    line += " at " + std::to_string(m.area.left) + "," + std::to_string(m.area.top);
    std::fprintf(out, "%s\n", line.c_str());
    if (!every_mode) continue;
    for (const DisplayMode& mode : modes_of(m)) std::fprintf(out, "     %s\n", mode_name(mode).c_str());
  }
}

}  // namespace zirlep3::win32
