// SPDX-License-Identifier: MIT
#include "support/picture.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "drivers/png/png_driver.h"

namespace zirlep3::testing {

namespace {
// Kept free of objects with destructors: libpng reports errors by longjmp.
bool read_rows(png_structp png, png_infop info, std::FILE* in, Surface* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, in);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) return false;
  png_set_packing(png);  // one byte a pixel, holding the palette index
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
  const bool ok = info && read_rows(png, info, in, &s);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(in);
  if (!ok) return std::nullopt;
  return s;
}

std::string output_path(const std::string& file) {
  std::filesystem::create_directories(ZIRLEP3_TEST_OUT);
  return std::string(ZIRLEP3_TEST_OUT) + "/" + file;
}

std::string compare_with_golden(const Surface& actual, const std::string& name) {
  const std::string golden_path = std::string(ZIRLEP3_TEST_DATA) + "/" + name + ".png";
  if (const char* update = std::getenv("ZIRLEP3_UPDATE_GOLDEN"); update && *update == '1') {
    const std::string err = write_png_file(golden_path, actual, {});
    return err.empty() ? std::string() : "could not update " + golden_path + ": " + err;
  }
  const std::optional<Surface> golden = read_indexed_png(golden_path);
  if (!golden) return "cannot read golden picture " + golden_path;
  if (golden->width != actual.width || golden->height != actual.height)
    return name + ": size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
           ", golden " + std::to_string(golden->width) + "x" + std::to_string(golden->height);
  long differing = 0;
  Surface diff(actual.width, actual.height);
  for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
    const bool same = actual.pixels[i] == golden->pixels[i];
    differing += !same;
    diff.pixels[i] = same ? (actual.pixels[i] ? 8 : 0) : 15;
  }
  if (differing == 0) return {};
  const std::string actual_path = output_path(name + ".actual.png");
  const std::string diff_path = output_path(name + ".diff.png");
  write_png_file(actual_path, actual, {});
  write_png_file(diff_path, diff, {});
  return name + ": " + std::to_string(differing) + " pixels differ; see " + actual_path + " and " + diff_path;
}

}  // namespace zirlep3::testing
