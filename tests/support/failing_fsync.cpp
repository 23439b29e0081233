// SPDX-License-Identifier: MIT
// Preloaded into the program (LD_PRELOAD) to make every fsync fail as a
// failing disk makes it fail, after the data was handed to the kernel.
#include <cerrno>

extern "C" int fsync(int) {
  errno = EIO;
  return -1;
}
