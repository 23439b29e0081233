// SPDX-License-Identifier: MIT
#include "drivers/null/null_screen.h"

#include "drivers/module_entry.h"

namespace zirlep3::null {

namespace {

// Answers the screen contract with one fixed monitor and no output. A caller opens, attaches a
// frame, shows and releases it; show() only counts. Refusals go through fail(), which writes the
// reason into the request's buffer and hands the status back to be returned.
constexpr screen::Size kMonitor{1024, 768};

}  // namespace

int NullScreen::fail(int status, const std::string& reason) const {
  module_entry::write_reason(&request_, reason.c_str());
  return status;
}

int NullScreen::list_displays(const zirlep3_screen_request&, std::FILE* out) {
  std::fprintf(out, "1  NULL  %dx%d at 0,0\n", kMonitor.width, kMonitor.height);
  return ZIRLEP3_SCREEN_OK;
}

int NullScreen::open(screen::Size& monitor) {
  // Displays count from 1, as list_displays() prints them, so 0 and 2 are both refused.
  if (request_.display != 1)
    return fail(ZIRLEP3_SCREEN_NO_SUCH_MONITOR,
                "--display " + std::to_string(request_.display) + ": there is no such monitor (1 connected)");
  if (request_.mode_width > 0) return fail(ZIRLEP3_SCREEN_NO_SUCH_MODE, "the null screen sets no modes");
  // Set only on success: after a refusal the size stays as the caller passed it.
  monitor = kMonitor;
  return ZIRLEP3_SCREEN_OK;
}

int NullScreen::attach(const zirlep3_screen_frame& frame) {
  // Tested before frame_ is assigned, so a refused frame leaves the earlier one attached.
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0)
    return fail(ZIRLEP3_SCREEN_FAILED, "a frame without pixels");
  frame_ = PixelView(frame.pixels, frame.width, frame.height);
  return ZIRLEP3_SCREEN_OK;
}

int NullScreen::show() {
  ++shown_;
  return ZIRLEP3_SCREEN_OK;
}

void NullScreen::release() { frame_ = PixelView(); }

int NullScreen::ReadLn() {
  // No keys: the line is ended as soon as it is asked for.
  if (request_.break_requested(request_.context)) return ZIRLEP3_SCREEN_BREAK;
  return ZIRLEP3_SCREEN_LINE;
}

bool NullScreen::KeyPressed() { return false; }

}  // namespace zirlep3::null
