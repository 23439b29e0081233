// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <string>

#include "graphics/surface.h"
#include "util/byte_sink.h"

namespace zirlep3::png {

// How the rows are filtered and compressed: libpng's filter flags, zlib's
// compression level and strategy.
struct PngCompression {
  int filter_flags;
  int level;
  int strategy;
};
// The settings the program writes with, chosen by measurement.
PngCompression default_png_compression();

struct PngOptions {
  // Pixels per unit across and down; their ratio is the pixel's shape.
  unsigned pixels_per_unit_x = 1;
  unsigned pixels_per_unit_y = 1;
  const std::atomic<bool>* cancel = nullptr;
  PngCompression compression = default_png_compression();
  // The same question asked of the program's flag, across the module's boundary: non-zero to give up.
  int (*cancelled)(void* context) = nullptr;
  void* cancel_context = nullptr;
};

// The rows a picture is encoded from: a surface's, or memory in its layout.
struct PngSource {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  const std::uint8_t* row(int y) const { return pixels + static_cast<std::size_t>(y) * width; }
};

inline PngSource png_source(const Surface& surface) {
  return {surface.pixels.data(), surface.width, surface.height};
}

// Encodes the picture as a 16-colour indexed PNG (4 bits a pixel) into the
// sink. Returns an empty string, or the reason it failed ("interrupted" when
// the cancel flag was set; the sink's own failure is the sink's to tell).
std::string encode_png(ByteSink& sink, const PngSource& picture, const PngOptions& options);
inline std::string encode_png(ByteSink& sink, const Surface& surface, const PngOptions& options) {
  return encode_png(sink, png_source(surface), options);
}

}  // namespace zirlep3::png
