// SPDX-License-Identifier: MIT
#include "graphics/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/palette.h"

namespace zirlep3 {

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

struct WriteContext {
  std::FILE* out;
  int saved_errno = 0;
  bool cancelled = false;
  std::string reason;
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<WriteContext*>(png_get_error_ptr(png));
  if (ctx->reason.empty()) ctx->reason = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* ctx = static_cast<WriteContext*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, ctx->out) != length) {
    ctx->saved_errno = errno ? errno : EIO;
    ctx->reason = std::strerror(ctx->saved_errno);
    png_error(png, "write failed");
  }
}

void on_png_flush(png_structp png) {
  auto* ctx = static_cast<WriteContext*>(png_get_io_ptr(png));
  std::fflush(ctx->out);
}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool encode_rows(png_structp png, png_infop info, const Surface& surface, const PngOptions& options,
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
    if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
      ctx.cancelled = true;
      ctx.reason = "interrupted";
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

std::string file_error(const std::string& path, const std::string& reason) {
  return "cannot write " + path + ": " + reason;
}

}  // namespace

PngCompression default_png_compression() { return kCompression; }

std::string encode_png(std::FILE* out, const Surface& surface, const PngOptions& options) {
  WriteContext ctx{out, 0, false, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, on_png_error, on_png_warning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  std::vector<png_byte> row((static_cast<std::size_t>(surface.width) + 1) / 2);
  const bool ok = encode_rows(png, info, surface, options, ctx, row.data());
  png_destroy_write_struct(&png, &info);
  if (ok && std::fflush(out) != 0) return std::strerror(errno);
  if (!ok) return ctx.reason.empty() ? "encoding failed" : ctx.reason;
  return {};
}

std::string write_png_file(const std::string& path, const Surface& surface, const PngOptions& options) {
  if (path == "-") {
    const std::string reason = encode_png(stdout, surface, options);
    return reason.empty() ? reason : file_error("standard output", reason);
  }

  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return file_error(path, std::strerror(EISDIR));
    // A device or a pipe is written in place; renaming over it would replace it.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return file_error(path, std::strerror(errno));
    std::string reason = encode_png(out, surface, options);
    if (std::fclose(out) != 0 && reason.empty()) reason = std::strerror(errno);
    return reason.empty() ? reason : file_error(path, reason);
  }

  // A link to a picture keeps pointing at it: the file it names is the one
  // replaced, through a temporary file beside that file.
  std::string target = path;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return file_error(path, std::strerror(errno));
  // mkstemp creates the file for its owner only; give it the mode any new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::FILE* out = ::fdopen(fd, "wb");
  if (!out) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return file_error(path, std::strerror(err));
  }
  std::string reason = encode_png(out, surface, options);
  if (std::fclose(out) != 0 && reason.empty()) reason = std::strerror(errno);
  if (reason.empty() && ::rename(temp.c_str(), target.c_str()) != 0) reason = std::strerror(errno);
  if (!reason.empty()) {
    ::unlink(temp.c_str());
    return file_error(path, reason);
  }
  return {};
}

}  // namespace zirlep3
