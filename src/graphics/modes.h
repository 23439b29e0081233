// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zirlep3 {

// One graphics mode of an adapter. The aspect ratio is the library's: the
// vertical radius of a circle is radius * aspect / 10000, so 10000 means square
// pixels and smaller values squeeze circles to stay round on a 4:3 screen.
struct ModeInfo {
  std::int16_t number;
  int width;
  int height;
  std::uint16_t aspect;
  int colors;
};

struct AdapterInfo {
  std::int16_t driver;
  std::string name;
  std::vector<ModeInfo> modes;
  std::int16_t default_mode;

  const ModeInfo* find_mode(std::int16_t number) const {
    for (const ModeInfo& m : modes)
      if (m.number == number) return &m;
    return nullptr;
  }
};

// The largest width or height of a picture, on the screen or in a file.
inline constexpr int kMaxSide = 16384;

inline constexpr std::int16_t kVgaDriver = 9;
inline constexpr std::int16_t kEgaDriver = 3;

// The aspect ratio that makes a circle round when a width x height mode fills a 4:3 screen.
constexpr std::uint16_t aspect_for_4_3(int width, int height) {
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(height) * 4 * 10000 / (static_cast<std::int64_t>(width) * 3));
}

AdapterInfo vga_adapter();
AdapterInfo ega_adapter();
// An adapter whose mode 2 is width x height with square pixels, for any screen size.
AdapterInfo sized_adapter(int width, int height);

// The picture a run asks for: one of the two adapters, a size of its own with
// square pixels, or the monitor's own size, which only the screen knows.
struct AdapterChoice {
  enum class Kind { Vga, Ega, Sized, Native };
  Kind kind = Kind::Vga;
  int width = 0;   // Sized
  int height = 0;  // Sized

  static constexpr AdapterChoice vga() { return {Kind::Vga, 0, 0}; }
  static constexpr AdapterChoice ega() { return {Kind::Ega, 0, 0}; }
  static constexpr AdapterChoice sized(int w, int h) { return {Kind::Sized, w, h}; }
  static constexpr AdapterChoice native() { return {Kind::Native, 0, 0}; }
};

// The one place a choice becomes an adapter. A Native choice takes the
// monitor's size in pixels, clamped to 1..kMaxSide.
AdapterInfo adapter_for(const AdapterChoice& choice, int monitor_width = 0, int monitor_height = 0);

}  // namespace zirlep3
