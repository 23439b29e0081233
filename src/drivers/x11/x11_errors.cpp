// SPDX-License-Identifier: MIT
#include "drivers/x11/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <unistd.h>

#include <cstdio>

namespace zirlep3::x11 {

namespace {

XErrorHandler g_previous_error = nullptr;
XIOErrorHandler g_previous_io_error = nullptr;
bool g_watching = false;
OnLoss g_on_loss = OnLoss::kExit;
char g_failure[160] = "";

void note(const char* failure) {
  if (!g_failure[0]) std::snprintf(g_failure, sizeof g_failure, "%s", failure);
}

// Xlib's default prints several lines, and when this returns Xlib ends the
// process (status 1) unless the connection has an exit handler of its own:
// the end a user sees is the program's own line and the status it gives a
// display that is gone.
int on_io_error(Display*) noexcept {
  if (g_on_loss == OnLoss::kNote) return 0;
  static const char kLine[] = "zirlep3: the display was lost\n";
  std::fflush(nullptr);
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  return 0;
}

void on_loss_kept(Display*, void*) noexcept { note(kDisplayLost); }

// May not send requests; it only notes the first refusal.
int on_error(Display* display, XErrorEvent* error) noexcept {
  if (g_failure[0]) return 0;
  // The focus given to a window that a window manager has just hidden again.
  if (error->request_code == X_SetInputFocus && error->error_code == BadMatch) return 0;
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    // The window is gone: for this program that is the display.
    note(kDisplayLost);
    return 0;
  }
  char text[96] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::snprintf(g_failure, sizeof g_failure, "the X server refused a request (%s, request %d)", text,
                static_cast<int>(error->request_code));
  return 0;
}

}  // namespace

void watch_x11(OnLoss on_loss) {
  g_on_loss = on_loss;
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

void keep_after_loss(void* display) {
  XSetIOErrorExitHandler(static_cast<Display*>(display), on_loss_kept, nullptr);
}

}  // namespace zirlep3::x11
