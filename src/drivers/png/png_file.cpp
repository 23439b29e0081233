// SPDX-License-Identifier: MIT
#include "drivers/png/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "graphics/palette.h"
#include "util/printable.h"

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

// The callbacks run inside libpng, which is C: nothing in them may throw, so
// the reason is kept in a buffer of its own rather than a string.
struct WriteContext {
  std::FILE* out;
  int saved_errno = 0;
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
  if (std::fwrite(data, 1, length, ctx->out) != length) {
    ctx->saved_errno = errno ? errno : EIO;
    ctx->set_reason(std::strerror(ctx->saved_errno));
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

std::string file_error(const std::string& path, const std::string& reason) {
  return "cannot write " + quote(path) + ": " + reason;
}

std::string error_text(int err) { return std::strerror(err); }

// The folder part of a path, with its slash ("" for the working folder).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Linux's rule for following a link (fs.protected_symlinks): in a sticky
// folder that anyone may write to, such as /tmp, only a link of one's own or
// of the folder's owner is followed. The links are followed here rather than
// by the kernel, so the rule is applied here too.
bool may_follow(const std::string& link, const struct stat& link_st) {
  const std::string folder = folder_of(link);
  struct stat st {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return true;
  const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
  return !shared || link_st.st_uid == ::geteuid() || link_st.st_uid == st.st_uid;
}

// The file a write to `path` lands on: `path` itself, or the end of its
// chain of links, which need not exist yet. Returns 0 or an errno value.
int follow_links(const std::string& path, std::string& target) {
  target = path;
  // The kernel's own limit on links in one lookup.
  constexpr int kMaxLinks = 40;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (hops == kMaxLinks) return ELOOP;
    if (!may_follow(target, st)) return EACCES;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == link.size()) return ENAMETOOLONG;
    link.resize(static_cast<std::size_t>(n));
    target = link[0] == '/' ? link : folder_of(target) + link;
  }
}

// The replacement of an existing file takes its owner, group and permissions
// as far as the process may give them: only root gives a file to another
// user, and a user may give it only a group of their own. Returns "" or the reason.
std::string keep_owner_and_mode(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return error_text(errno);
  // The set-ID bits are dropped, as writing to the file in place drops them.
  mode_t mode = old.st_mode & 0777;
  // EINVAL: an owner this user namespace has no number for.
  const auto refused = [] { return errno == EPERM || errno == EINVAL; };
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (!refused()) return error_text(errno);
    if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      if (!refused()) return error_text(errno);
      // The file stays in the user's own group, which must not gain the old group's rights.
      mode = (mode & ~mode_t{070}) | ((mode & 07) << 3);
    }
  }
  if (::fchmod(fd, mode) != 0) return error_text(errno);
  return {};
}

// A new file gets the mode any new file would get: mkstemp creates it for its owner only.
std::string give_usual_mode(int fd) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) return error_text(errno);
  return {};
}

// A device or a pipe is written in place; renaming over it would replace it.
std::string write_in_place(const std::string& path, const Surface& surface, const PngOptions& options) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return error_text(errno);
  std::string reason = encode_png(out, surface, options);
  if (std::fclose(out) != 0 && reason.empty()) reason = error_text(errno);
  return reason;
}

// The temporary file goes unless it was renamed into place, whatever way the
// write ends, an exception included.
struct TemporaryFile {
  std::string path;
  bool renamed = false;
  ~TemporaryFile() {
    if (!renamed) ::unlink(path.c_str());
  }
};

// Writes the picture to a temporary file beside `target` and renames it into place.
std::string replace_file(const std::string& target, const struct stat* old, const Surface& surface,
                         const PngOptions& options) {
  const std::string dir = folder_of(target);
  std::string temp = dir + "." + target.substr(dir.size()) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return error_text(errno);
  TemporaryFile guard{temp};
  std::string reason = old ? keep_owner_and_mode(fd, *old) : give_usual_mode(fd);
  std::FILE* out = reason.empty() ? ::fdopen(fd, "wb") : nullptr;
  if (!out) {
    if (reason.empty()) reason = error_text(errno);
    ::close(fd);
    return reason;
  }
  reason = encode_png(out, surface, options);
  // On disk before the rename, so a crash leaves the old picture or the whole new one (README, Performance).
  if (reason.empty() && ::fsync(fd) != 0) reason = error_text(errno);
  if (std::fclose(out) != 0 && reason.empty()) reason = error_text(errno);
  if (reason.empty() && ::rename(temp.c_str(), target.c_str()) != 0) reason = error_text(errno);
  guard.renamed = reason.empty();
  return reason;
}

}  // namespace

PngCompression default_png_compression() { return kCompression; }

std::string encode_png(std::FILE* out, const Surface& surface, const PngOptions& options) {
  // Allocated first, so that running out of memory leaves nothing of libpng's to free.
  std::vector<png_byte> row;
  try {
    row.resize((static_cast<std::size_t>(surface.width) + 1) / 2);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  WriteContext ctx{out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, on_png_error, on_png_warning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  const bool ok = encode_rows(png, info, surface, options, ctx, row.data());
  png_destroy_write_struct(&png, &info);
  if (ok && std::fflush(out) != 0) return std::strerror(errno);
  if (!ok) return ctx.reason[0] ? ctx.reason : "encoding failed";
  return {};
}

std::string write_png_file(const std::string& path, const Surface& surface, const PngOptions& options) {
  if (path == "-") {
    const std::string reason = encode_png(stdout, surface, options);
    return reason.empty() ? reason : file_error("standard output", reason);
  }
  // A link keeps pointing where it did: the file it names is the one
  // written, and created through it if it does not exist yet.
  std::string target;
  if (const int err = follow_links(path, target)) return file_error(path, error_text(err));
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  std::string reason;
  if (exists && S_ISDIR(st.st_mode))
    reason = error_text(EISDIR);
  else if (exists && !S_ISREG(st.st_mode))
    reason = write_in_place(target, surface, options);
  else
    reason = replace_file(target, exists ? &st : nullptr, surface, options);
  return reason.empty() ? reason : file_error(path, reason);
}

}  // namespace zirlep3
