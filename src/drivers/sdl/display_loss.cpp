// SPDX-License-Identifier: MIT
#include "drivers/sdl/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zirlep3::sdl {

namespace {

XErrorHandler g_previous_error = nullptr;
XIOErrorHandler g_previous_io_error = nullptr;
bool g_watching = false;
char g_failure[160] = "";

// Xlib's default prints several lines, and when this returns Xlib ends the
// process (status 1): the end a user sees is the program's own line and the
// status it gives a display that is gone.
int on_io_error(Display*) noexcept {
  static const char kLine[] = "zirlep3: the display was lost\n";
  std::fflush(nullptr);
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  return 0;
}

// May not send requests; it only notes the first refusal.
int on_error(Display* display, XErrorEvent* error) noexcept {
  if (g_failure[0]) return 0;
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    // The window is gone: for this program that is the display.
    std::snprintf(g_failure, sizeof g_failure, "%s", kDisplayLost);
    return 0;
  }
  char text[96] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::snprintf(g_failure, sizeof g_failure, "the X server refused a request (%s, request %d)", text,
                static_cast<int>(error->request_code));
  return 0;
}

}  // namespace

void watch_x11() {
  if (g_watching) return;
  g_failure[0] = '\0';
  g_previous_error = XSetErrorHandler(on_error);
  g_previous_io_error = XSetIOErrorHandler(on_io_error);
  g_watching = true;
}

void unwatch_x11() {
  if (!g_watching) return;
  XSetErrorHandler(g_previous_error);
  XSetIOErrorHandler(g_previous_io_error);
  g_watching = false;
}

const char* x11_failure() { return g_failure[0] ? g_failure : nullptr; }

bool wayland_connection_failed(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  return info.info.wl.display && wl_display_get_error(info.info.wl.display) != 0;
#else
  (void)window;
  return false;
#endif
}

}  // namespace zirlep3::sdl
