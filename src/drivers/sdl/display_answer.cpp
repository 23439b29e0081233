// SPDX-License-Identifier: MIT
#include "drivers/sdl/display_answer.h"

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "drivers/sdl/event_wait.h"
#include "drivers/sdl/wayland_probe.h"

namespace zirlep3::sdl {

namespace {

struct Asking {
  bool x11 = false, wayland = false;
  std::atomic<bool> x11_done{false}, wayland_done{false};
  WaylandInfo compositor;
  int done_fd = -1;  // written to when both are done
  ~Asking() {
    if (done_fd >= 0) ::close(done_fd);
  }
};

void ask(const std::shared_ptr<Asking>& asking) {
  if (asking->wayland) {
    asking->compositor = ask_wayland(false);
    asking->wayland_done.store(true);
  }
  if (asking->x11) {
    // Any answer will do, a refusal too: SDL says what it was.
    xcb_disconnect(xcb_connect(nullptr, nullptr));
    asking->x11_done.store(true);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(asking->done_fd, &one, sizeof one);
}

// A thread left waiting runs the module's code when the display answers at
// last, so the module stays loaded for as long as the process lives.
void keep_module_loaded() {
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&keep_module_loaded), &self) && self.dli_fname)
    ::dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

Answer await_displays(bool x11, bool wayland, WaylandInfo& compositor, int timeout_ms, bool (*break_requested)(void*),
                      void* context, std::string& silent) {
  auto asking = std::make_shared<Asking>();
  asking->x11 = x11;
  asking->wayland = wayland;
  asking->done_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (asking->done_fd < 0) return Answer::kAnswered;  // then asked as SDL starts, as before
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const SignalsHeld held;  // the thread starts with every signal held back, so they all come here
  std::thread thread(ask, asking);
  Answer answer = Answer::kAnswered;
  for (;;) {
    std::uint64_t count = 0;
    if (::read(asking->done_fd, &count, sizeof count) == sizeof count) break;
    if (break_requested(context)) {
      answer = Answer::kBreak;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      answer = Answer::kSilent;
      silent = wayland && !asking->wayland_done.load() ? "WAYLAND_DISPLAY" : "DISPLAY";
      break;
    }
    held.wait(asking->done_fd, static_cast<int>(left));
  }
  if (answer == Answer::kAnswered) {
    thread.join();
    compositor = asking->compositor;
  } else {
    keep_module_loaded();
    thread.detach();
  }
  return answer;
}

}  // namespace zirlep3::sdl
