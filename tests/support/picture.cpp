// SPDX-License-Identifier: MIT
#include "support/picture.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "drivers/png/png_driver.h"

namespace zirlep3::testing {

namespace {
// Kept free of objects with destructors: libpng reports errors by longjmp.
bool read_rows(png_structp png, png_infop info, std::FILE* in, Surface* out) {
  // setjmp returns 0 on the first pass; a libpng error in the calls below jumps back here with a
  // nonzero value, so a damaged or truncated file ends as false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, in);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) return false;
  png_set_packing(png);  // one byte a pixel, holding the palette index
  // Applies the packing to the row layout, so it has to come before the first row is read: a
  // 13-pixel row at 4 bits takes 7 bytes in the file but 13 in the surface.
  png_read_update_info(png, info);
  *out = Surface(static_cast<int>(png_get_image_width(png, info)), static_cast<int>(png_get_image_height(png, info)));
  for (int y = 0; y < out->height; ++y) png_read_row(png, out->row(y), nullptr);
  png_read_end(png, nullptr);
  return true;
}
}  // namespace

std::optional<Surface> read_indexed_png(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  Surface s;
  // info is null when either create call failed, so this one test covers both.
  const bool ok = info && read_rows(png, info, in, &s);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(in);
  // A failure partway leaves `s` sized but only partly filled, so it is dropped rather than
  // returned.
  if (!ok) return std::nullopt;
  return s;
}

std::string write_indexed_png(const std::string& path, const Surface& picture) {
  return png::write_png_file(path, picture, {});
}

std::string update_golden(const std::string& path, const Surface& picture) {
  const std::string err = write_indexed_png(path, picture);
  return err.empty() ? std::string() : "could not update " + path + ": " + err;
}

}  // namespace zirlep3::testing
