// SPDX-License-Identifier: MIT
#include "drivers/x11/connection.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "drivers/x11/display_answer.h"
#include "drivers/x11/x11_errors.h"
#include "util/printable.h"

namespace zirlep3::x11 {

namespace {

// How long the display may take to answer before it counts as not there.
constexpr int kAnswerMs = 5000;
// An X server may drop a connection made just after another client left, so
// opening is tried a few times, briefly apart, before the display counts as
// missing.
constexpr int kOpenAttempts = 5;
constexpr long kRetryDelayNs = 20'000'000;

bool break_asked(void* request) {
  const auto* r = static_cast<const zirlep3_screen_request*>(request);
  return r->break_requested && r->break_requested(r->context) != 0;
}

std::string named_display() { return "DISPLAY=" + quote(std::getenv("DISPLAY")); }

}  // namespace

Connection::~Connection() { close(); }

int Connection::open(const zirlep3_screen_request& request, std::string& reason) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    reason = "there is no display (DISPLAY is not set)";
    return ZIRLEP3_SCREEN_NO_DISPLAY;
  }
  unsigned unused = 0;
  std::string silent;
  switch (await_displays(true, nullptr, unused, kAnswerMs, break_asked, const_cast<zirlep3_screen_request*>(&request),
                         silent)) {
    case Answer::kBreak: return ZIRLEP3_SCREEN_BREAK;
    case Answer::kSilent:
      reason = "the display " + named_display() + " did not answer within " + std::to_string(kAnswerMs / 1000) + " s";
      return ZIRLEP3_SCREEN_NO_DISPLAY;
    case Answer::kAnswered: break;
  }
  watch_x11(OnLoss::kNote);
  for (int attempt = 1; attempt <= kOpenAttempts && !display_; ++attempt) {
    display_ = XOpenDisplay(nullptr);
    if (!display_ && attempt < kOpenAttempts) {
      if (break_asked(const_cast<zirlep3_screen_request*>(&request))) break;
      const timespec delay{0, kRetryDelayNs};
      nanosleep(&delay, nullptr);
    }
  }
  if (!display_) {
    unwatch_x11();
    if (break_asked(const_cast<zirlep3_screen_request*>(&request))) return ZIRLEP3_SCREEN_BREAK;
    reason = "the display " + named_display() + " could not be opened";
    return ZIRLEP3_SCREEN_NO_DISPLAY;
  }
  keep_after_loss(display_);
  return ZIRLEP3_SCREEN_OK;
}

void Connection::close() {
  if (!display_) return;
  // A connection that was lost has nothing to close but the socket, which
  // XCloseDisplay closes without sending anything.
  XCloseDisplay(static_cast<Display*>(display_));
  display_ = nullptr;
  unwatch_x11();
}

int Connection::fd() const { return display_ ? ConnectionNumber(static_cast<Display*>(display_)) : -1; }

}  // namespace zirlep3::x11
