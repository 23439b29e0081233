// SPDX-License-Identifier: MIT
#include "drivers/sdl/private_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "drivers/sdl/import_redirect.h"

namespace zirlep3::sdl {

namespace {

// Stands in for shmget in SDL: the same segment, readable and writable by
// its owner alone.
int private_shmget(key_t key, size_t size, int flags) noexcept {
  return ::shmget(key, size, (flags & ~0777) | 0600);
}

}  // namespace

bool keep_window_images_private() {
  static const bool redirected =
      redirect_import("libSDL2", "shmget", reinterpret_cast<void*>(private_shmget));
  return redirected;
}

}  // namespace zirlep3::sdl
