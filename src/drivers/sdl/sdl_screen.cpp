// SPDX-License-Identifier: MIT
#include "drivers/sdl/sdl_screen.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/module_entry.h"
#include "drivers/sdl/display_loss.h"
#include "drivers/sdl/event_wait.h"
#include "drivers/sdl/library_log.h"
#include "drivers/sdl/video.h"
#include "drivers/screen/test_hooks.h"
#include "graphics/modes.h"

namespace zirlep3::sdl {

using screen::injected_failure;

SdlScreen::SdlScreen(const zirlep3_screen_request& request)
    : request_(request), window_(request.display, request.window != 0, request.native != 0) {}

SdlScreen::~SdlScreen() {
  // A display that is gone takes everything on it along; asking SDL to give
  // it back would only raise more errors on a connection that is dead or
  // refuses, and the process is ending.
  if (display_gone_) return;
  close_window();
  if (video_) close_video();
}

int SdlScreen::fail(int status, const std::string& reason) const {
  module_entry::write_reason(&request_, reason.c_str());
  return status;
}

bool SdlScreen::break_requested() {
  return request_.break_requested && request_.break_requested(request_.context) != 0;
}

void SdlScreen::request_break() {
  if (request_.request_break) request_.request_break(request_.context);
}

int SdlScreen::display_status() {
  if (display_gone_) return fail(ZIRLEP3_SCREEN_LOST, kDisplayLost);
  const char* failure = x11_failure();
  if (!failure && wayland_connection_failed(window_.get())) failure = kDisplayLost;
  if (!failure) return ZIRLEP3_SCREEN_OK;
  // A refused request other than for the window leaves the display there.
  if (std::strcmp(failure, kDisplayLost) != 0) return fail(ZIRLEP3_SCREEN_FAILED, failure);
  display_gone_ = true;
  return fail(ZIRLEP3_SCREEN_LOST, kDisplayLost);
}

int SdlScreen::display_fd() { return sdl::display_fd(window_.get()); }

int SdlScreen::open(Size& monitor) {
  route_library_logs(request_);
  std::string reason;
  if (const int status = open_video(reason, request_.window != 0, request_); status != ZIRLEP3_SCREEN_OK)
    return fail(status, reason);
  video_ = true;
  // The monitor is checked on the display that the run goes on to use.
  const int count = SDL_GetNumVideoDisplays();
  if (request_.display < 1 || request_.display > count)
    return fail(ZIRLEP3_SCREEN_NO_SUCH_MONITOR, "--display " + std::to_string(request_.display) +
                                                    ": there is no such monitor (" +
                                                    std::to_string(std::max(count, 0)) + " connected)");
  if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
  if (!window_.is_open() && !open_window()) {
    const std::string reason = std::string("the window could not be opened: ") + SDL_GetError();
    close_window();
    if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
    return fail(ZIRLEP3_SCREEN_FAILED, reason);
  }
  monitor = window_.native_size(presenter_.output_size());
  return display_status();
}

bool SdlScreen::open_window() {
  if (!window_.open()) return false;
  return presenter_.start(window_.get());
}

int SdlScreen::attach(const zirlep3_screen_frame& frame) {
  if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
  if (!window_.is_open()) return fail(ZIRLEP3_SCREEN_FAILED, "a picture was shown before the window was opened");
  if (injected_failure("attach"))
    return fail(ZIRLEP3_SCREEN_FAILED, "the mode could not be shown: a failure the test asked for");
  const PixelView surface(frame.pixels, frame.width, frame.height);
  const ModeInfo mode{0, frame.width, frame.height, static_cast<std::uint16_t>(frame.aspect), 16};
  const Size shown = screen::display_size(mode);
  window_.set_picture(shown);
  presenter_.attach(surface, shown);
  input_.attach(surface);
  // Nothing is shown yet: the picture is drawn next, and goes to the screen in
  // one frame once it is complete, at the wait for a key or a cleared screen.
  return ZIRLEP3_SCREEN_OK;
}

int SdlScreen::present() {
  if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
  if (!window_.is_open()) return ZIRLEP3_SCREEN_OK;
  if (window_.needs_reveal()) window_.reveal();
  const bool injected = injected_failure("present");
  if (injected) SDL_SetError("a failure the test asked for");
  const bool shown = !injected && presenter_.present();
  // A display that went away while the frame was sent says so first.
  if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
  if (!shown) return fail(ZIRLEP3_SCREEN_FAILED, std::string("the picture could not be shown: ") + SDL_GetError());
  return ZIRLEP3_SCREEN_OK;
}

int SdlScreen::redraw(bool whole, Span changed) {
  if (whole) presenter_.invalidate();
  presenter_.changed(changed);
  return present();
}

int SdlScreen::show() {
  presenter_.invalidate();
  return present();
}

int SdlScreen::ReadLn() {
  if (break_requested()) return ZIRLEP3_SCREEN_BREAK;
  // The picture was drawn since the mode was entered; from here on only the
  // echo changes it.
  presenter_.invalidate();
  if (const int status = present(); status != ZIRLEP3_SCREEN_OK) return status;
  return input_.ReadLn(*this);
}

bool SdlScreen::KeyPressed() { return !display_gone_ && LineInput::KeyPressed(); }

void SdlScreen::release() {
  screen::stop_before_close();
  if (!display_gone_) close_window();
}

void SdlScreen::close_window() {
  presenter_.stop();
  window_.close();
  input_.attach(PixelView());
}

}  // namespace zirlep3::sdl
