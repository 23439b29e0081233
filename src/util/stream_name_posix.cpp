// SPDX-License-Identifier: MIT
#include "util/stream_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace zirlep3 {

namespace {

// Where the kernel cannot say (no openat2), the names it has for descriptors.
bool looks_like_descriptor_name(const std::string& path) {
  const auto starts = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };
  return starts("/dev/fd/") || path == "/dev/stdout" || path == "/dev/stderr" || path == "/dev/stdin" ||
         (starts("/proc/") && path.find("/fd/") != std::string::npos);
}

}  // namespace

bool through_descriptor_name(const std::string& path) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(SYS_openat2)
  // The kernel tells: resolving without its "magic links" (the descriptor
  // names in /proc) fails with ELOOP exactly where one was on the way.
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return false;
  }
  if (errno == ELOOP) return true;
  // ENOSYS: a kernel before 5.6; EPERM: a seccomp filter that does not know the call.
  if (errno != ENOSYS && errno != EPERM) return false;
#endif
  return looks_like_descriptor_name(path);
}

bool names_a_stream(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return !S_ISREG(st.st_mode) || through_descriptor_name(path);
}

}  // namespace zirlep3
