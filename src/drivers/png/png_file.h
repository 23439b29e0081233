// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "graphics/surface.h"

namespace zirlep3 {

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

// Encodes the surface as a 16-colour indexed PNG (4 bits a pixel) onto an open
// stream. Returns an empty string, or the reason it failed.
std::string encode_png(std::FILE* out, const Surface& surface, const PngOptions& options);

// Writes a whole file so that it is either complete or not there: through a
// temporary file in the same folder renamed into place. A target that exists
// and is not a regular file (a device, a pipe) is written in place, and "-" is
// standard output. Returns an empty string, or one line naming the file and the reason.
std::string write_png_file(const std::string& path, const Surface& surface, const PngOptions& options);

}  // namespace zirlep3
