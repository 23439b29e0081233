// SPDX-License-Identifier: MIT
#include "drivers/sdl/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>


namespace zirlep3::sdl {

namespace {

XErrorHandler g_previous_error = nullptr;
XIOErrorHandler g_previous_io_error = nullptr;
bool g_watching = false;
std::atomic<bool> g_connection_lost{false};
char g_failure[160] = "";
// The connections that return from a loss; any other still ends the process.
Display* g_watched[8] = {};

void note_watched(Display* display) {
  for (Display*& slot : g_watched) {
    if (slot == display) return;
    if (!slot) {
      slot = display;
      return;
    }
  }
}

bool watched(Display* display) {
  for (Display* slot : g_watched)
    if (slot == display) return true;
  return false;
}

// Xlib calls this after the I/O error handler, instead of exit(). Returning
// leaves the connection marked dead: Xlib answers every later call on it at
// once, and SDL's calls come back as they do on an empty queue.
void on_connection_lost(Display*, void*) noexcept { g_connection_lost.store(true); }

// Prints nothing (Xlib's default prints several lines); the loss itself is
// taken by on_connection_lost. Any other connection (SDL keeps a second one
// for waking its own wait) still ends the process when this returns, so that
// one at least ends with the program's own line.
int on_io_error(Display* display) noexcept {
  g_connection_lost.store(true);
  if (!watched(display)) {
    static const char kLine[] = "zirlep3: the display was lost\n";
    std::fflush(nullptr);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  }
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

void watch_x11_connection(void* display) {
  if (!display || watched(static_cast<Display*>(display))) return;
  XSetIOErrorExitHandler(static_cast<Display*>(display), on_connection_lost, nullptr);
  note_watched(static_cast<Display*>(display));
}

bool x11_connection_lost() { return g_connection_lost.load(); }

const char* x11_failure() {
  if (g_connection_lost.load()) return kDisplayLost;
  return g_failure[0] ? g_failure : nullptr;
}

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
