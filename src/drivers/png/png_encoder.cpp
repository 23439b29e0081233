// SPDX-License-Identifier: MIT
#include "drivers/png/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

#include "graphics/palette.h"

namespace zirlep3::png {

namespace {

// Chosen by measurement on the whole pattern (bench/png_settings_bench.cpp and
// whole-process timings): the up filter turns the many rows that repeat the
// row above into zeros, and zlib's run-length strategy codes those runs
// without searching for matches. Of the settings that compress at all (level
// 0 only stores: 4 MiB at 3840x2160) it is the fastest at 640x480 and level
// with the fastest at 3840x2160, where no filter is as fast but makes a file
// two thirds larger. The usual defaults (adaptive filters, level 6) make the
// file 13 to 18 per cent smaller but take four to six times as long.
// The run-length strategy ignores the level beyond 0, so level 1 is only stated.
constexpr PngCompression kCompression = {PNG_FILTER_UP, 1, 3 /* Z_RLE */};

// The callbacks run inside libpng, which is C: nothing in them may throw, so
// the reason is kept in a buffer of its own rather than a string.
struct WriteContext {
  ByteSink& sink;
  bool cancelled = false;
  char reason[128] = {};

  void set_reason(const char* text) {
    if (!reason[0]) std::snprintf(reason, sizeof reason, "%s", text);
  }
};

void on_png_error(png_structp png, png_const_charp message) {
  static_cast<WriteContext*>(png_get_error_ptr(png))->set_reason(message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* ctx = static_cast<WriteContext*>(png_get_io_ptr(png));
  if (!ctx->sink.write(data, length)) png_error(png, "write failed");
}

// The sink decides when its bytes go out.
void on_png_flush(png_structp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool encode_rows(png_structp png, png_infop info, const PngSource& surface, const PngOptions& options,
                 WriteContext& ctx, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &ctx, on_png_write, on_png_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width), static_cast<png_uint_32>(surface.height), 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colors[16];
  for (std::size_t i = 0; i < kPalette.size(); ++i) colors[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  png_set_PLTE(png, info, colors, 16);
  png_set_pHYs(png, info, options.pixels_per_unit_x, options.pixels_per_unit_y, PNG_RESOLUTION_UNKNOWN);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, options.compression.filter_flags);
  png_set_compression_level(png, options.compression.level);
  png_set_compression_strategy(png, options.compression.strategy);
  png_write_info(png, info);
  const std::size_t packed = (static_cast<std::size_t>(surface.width) + 1) / 2;
  for (int y = 0; y < surface.height; ++y) {
    if ((options.cancel && options.cancel->load(std::memory_order_relaxed)) ||
        (options.cancelled && options.cancelled(options.cancel_context))) {
      ctx.cancelled = true;
      ctx.set_reason("interrupted");
      return false;
    }
    // Two pixels a byte, the left one in the high nibble. The whole pairs are
    // packed without a test in the loop, so the compiler can vectorise it.
    const std::uint8_t* src = surface.row(y);
    const std::size_t pairs = static_cast<std::size_t>(surface.width) / 2;
    for (std::size_t i = 0; i < pairs; ++i)
      row[i] = static_cast<png_byte>((src[2 * i] << 4) | (src[2 * i + 1] & 0x0F));
    if (pairs < packed) row[pairs] = static_cast<png_byte>(src[2 * pairs] << 4);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

PngCompression default_png_compression() { return kCompression; }

std::string encode_png(ByteSink& sink, const PngSource& surface, const PngOptions& options) {
  // Allocated first, so that running out of memory leaves nothing of libpng's to free.
  std::vector<png_byte> row;
  try {
    row.resize((static_cast<std::size_t>(surface.width) + 1) / 2);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  WriteContext ctx{sink};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, on_png_error, on_png_warning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  const bool ok = encode_rows(png, info, surface, options, ctx, row.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) return ctx.reason[0] ? ctx.reason : "encoding failed";
  return {};
}

}  // namespace zirlep3::png
