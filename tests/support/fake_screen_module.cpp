// SPDX-License-Identifier: MIT
// Screen modules the program must refuse, one per ZIRLEP3_FAKE value:
//   version  a table of another version of the contract
//   size     a table of this version whose request struct has another size
//   none     no entry function at all
// Each one leaves a mark when it is loaded (its constructor runs), in the file
// that ZIRLEP3_FAKE_MARK names, so a test can tell a module refused before
// loading from one refused after.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "drivers/screen_module.h"

namespace {

__attribute__((constructor)) void leave_mark() {
  if (const char* mark = std::getenv("ZIRLEP3_FAKE_MARK"); mark && *mark) {
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
}

#if ZIRLEP3_FAKE_VERSION || ZIRLEP3_FAKE_SIZE
zirlep3_screen_entry_points table() {
  zirlep3_screen_entry_points t{};
  t.version = ZIRLEP3_SCREEN_VERSION;
  t.entry_points_size = sizeof(zirlep3_screen_entry_points);
  t.request_size = sizeof(zirlep3_screen_request);
  t.frame_size = sizeof(zirlep3_screen_frame);
  t.monitor_size = sizeof(zirlep3_screen_monitor);
#if ZIRLEP3_FAKE_VERSION
  t.version = 999;  // a version no program speaks
#else
  t.request_size = sizeof(zirlep3_screen_request) + 8;
#endif
  return t;
}

const zirlep3_screen_entry_points kTable = table();
#endif

}  // namespace

#if ZIRLEP3_FAKE_VERSION || ZIRLEP3_FAKE_SIZE
extern "C" __attribute__((visibility("default"))) const zirlep3_screen_entry_points* zirlep3_screen_entry(void) {
  return &kTable;
}
#endif
