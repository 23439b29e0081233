// SPDX-License-Identifier: MIT
#include "drivers/kms/mode_choice.h"

#include <cstdint>

#include "graphics/modes.h"

namespace zirlep3::kms {

namespace {

// Picks an index into a connector's mode list, for a wish or for a picture, and works out where
// the picture lies in the resulting mode. Among equally good entries the earliest listed wins, and
// -1 means that none fits. A picture's own size is tried before the size it is seen at, and the
// preferred mode is the last resort. Placement compares sizes again by itself, so it also works
// for a mode chosen some other way.
int whole_hz(int millihertz) { return (millihertz + 500) / 1000; }

// Whether a listed rate is the one wished for (see ModeWish).
bool rate_matches(int listed_mhz, int wished_mhz) {
  if (wished_mhz == 0) return true;
  // A listed 59940 gives (59940 + 500) / 1000 = 60, so a wish of 60000 takes it.
  if (wished_mhz % 1000 == 0) return whole_hz(listed_mhz) == wished_mhz / 1000;
  // A wish of 59940 becomes 5994 and takes listed rates from 59935 to 59944, but not 60000, which
  // becomes 6000.
  return (listed_mhz + 5) / 10 == (wished_mhz + 5) / 10;
}

// The first mode of this size at 60 Hz, else the first of this size.
int of_size(const std::vector<ListedMode>& modes, int width, int height) {
  int first = -1;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (modes[i].width != width || modes[i].height != height) continue;
    if (whole_hz(modes[i].refresh_mhz) == 60) return static_cast<int>(i);
    // Only remembered, as a 60 Hz entry may still follow: for rates 75 and 60 the result is index
    // 1.
    if (first < 0) first = static_cast<int>(i);
  }
  return first;
}

screen::Size seen_size(int width, int height, int aspect) {
  const ModeInfo mode{0, width, height, static_cast<std::uint16_t>(aspect), 16};
  return screen::display_size(mode);
}

}  // namespace

std::string mode_name(int width, int height, int refresh_mhz) {
  std::string name = std::to_string(width);
  name += 'x';
  name += std::to_string(height);
  if (refresh_mhz > 0) {
    name += '@';
    name += screen::refresh_text(refresh_mhz);
  }
  return name;
}


std::string mode_names(const std::vector<ListedMode>& modes) {
  std::vector<std::string> names;
  for (const ListedMode& m : modes) {
    std::string name = mode_name(m.width, m.height, m.refresh_mhz);
    bool seen = false;
    // Compared by name, so entries that differ only in what the name omits, such as the preferred
    // flag, appear once.
    for (const std::string& n : names) seen = seen || n == name;
    if (!seen) names.push_back(name);
  }
  std::string all;
  for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
  return all;
}

int find_mode(const std::vector<ListedMode>& modes, const ModeWish& wish) {
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const ListedMode& m = modes[i];
    if (m.width == wish.width && m.height == wish.height && rate_matches(m.refresh_mhz, wish.refresh_mhz))
      return static_cast<int>(i);
  }
  return -1;
}

int preferred_mode(const std::vector<ListedMode>& modes) {
  for (std::size_t i = 0; i < modes.size(); ++i)
    if (modes[i].preferred) return static_cast<int>(i);
  return modes.empty() ? -1 : 0;
}

int mode_for_picture(const std::vector<ListedMode>& modes, int width, int height, int aspect) {
  // Any rate at the picture's own size wins over 60 Hz at the size it is seen at.
  if (const int own = of_size(modes, width, height); own >= 0) return own;
  const screen::Size seen = seen_size(width, height, aspect);
  if (const int stretched = of_size(modes, seen.width, seen.height); stretched >= 0) return stretched;
  return preferred_mode(modes);
}

screen::Rect place_picture(int width, int height, int aspect, screen::Size output) {
  if (output.width == width && output.height == height) return {0, 0, width, height};
  return screen::fit(seen_size(width, height, aspect), output);
}

}  // namespace zirlep3::kms
