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
};

// Encodes the surface as a 16-colour indexed PNG (4 bits a pixel) into the
// sink. Returns an empty string, or the reason it failed ("interrupted" when
// the cancel flag was set; the sink's own failure is the sink's to tell).
std::string encode_png(ByteSink& sink, const Surface& surface, const PngOptions& options);

}  // namespace zirlep3::png
