// SPDX-License-Identifier: MIT
// Preloaded into the program (LD_PRELOAD) to make it run as on a filesystem
// without unnamed temporary files (O_TMPFILE) and without space reserved
// ahead (fallocate), such as NFS before version 4.2.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);

int open_at(const char* symbol, int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, symbol));
  return real(folder, path, flags, mode);
}

mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_at("openat", folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_at("openat64", folder, path, flags, mode);
}

extern "C" int fallocate(int, int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}

extern "C" int fallocate64(int, int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}
