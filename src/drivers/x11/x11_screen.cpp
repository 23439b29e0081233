// SPDX-License-Identifier: MIT
#include "drivers/x11/x11_screen.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "drivers/module_entry.h"
#include "drivers/screen/signals_held.h"
#include "drivers/screen/test_hooks.h"
#include "drivers/x11/keys.h"
#include "drivers/x11/x11_errors.h"
#include "graphics/modes.h"

namespace zirlep3::x11 {

using screen::injected_failure;

namespace {

Display* as_display(void* d) { return static_cast<Display*>(d); }

bool stop_waiting(void* screen_request) {
  const auto* r = static_cast<const zirlep3_screen_request*>(screen_request);
  return x11_failure() || (r->break_requested && r->break_requested(r->context) != 0);
}

}  // namespace

X11Screen::~X11Screen() {
  if (window_) close_window();
  // A display that is gone takes everything on it along; the connection is
  // only let go of.
  connection_.close();
}

int X11Screen::fail(int status, const std::string& reason) const {
  module_entry::write_reason(&request_, reason.c_str());
  return status;
}

bool X11Screen::break_requested() const {
  return request_.break_requested && request_.break_requested(request_.context) != 0;
}

int X11Screen::display_status() {
  if (display_gone_) return fail(ZIRLEP3_SCREEN_LOST, kDisplayLost);
  const char* failure = x11_failure();
  if (!failure) return ZIRLEP3_SCREEN_OK;
  // A refused request other than for the window leaves the display there.
  if (std::strcmp(failure, kDisplayLost) != 0) return fail(ZIRLEP3_SCREEN_FAILED, failure);
  display_gone_ = true;
  return fail(ZIRLEP3_SCREEN_LOST, kDisplayLost);
}

int X11Screen::list_displays(const zirlep3_screen_request& request, std::FILE* out) {
  X11Screen screen(request);
  std::string reason;
  if (const int status = screen.connection_.open(request, reason); status != ZIRLEP3_SCREEN_OK)
    return screen.fail(status, reason);
  const std::vector<Monitor> monitors = find_monitors(screen.connection_.display(), true);
  if (const int status = screen.display_status(); status != ZIRLEP3_SCREEN_OK) return status;
  print_monitors(monitors, out);
  return ZIRLEP3_SCREEN_OK;
}

int X11Screen::open(Size& monitor) {
  std::string reason;
  if (const int status = connection_.open(request_, reason); status != ZIRLEP3_SCREEN_OK) return fail(status, reason);
  // The monitor is checked on the display that the run goes on to use.
  const std::vector<Monitor> monitors = find_monitors(connection_.display(), false);
  const int count = static_cast<int>(monitors.size());
  if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
  if (request_.display < 1 || request_.display > count)
    return fail(ZIRLEP3_SCREEN_NO_SUCH_MONITOR, "--display " + std::to_string(request_.display) +
                                                    ": there is no such monitor (" + std::to_string(count) +
                                                    " connected)");
  const Monitor& chosen = monitors[static_cast<std::size_t>(request_.display - 1)];
  window_ = std::make_unique<ScreenWindow>(connection_.display(), chosen, request_.window != 0, request_.native != 0);
  window_->open();
  std::string error;
  if (!sender_.open(connection_.display(), window_->id(), error)) {
    close_window();
    if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
    return fail(ZIRLEP3_SCREEN_FAILED, "the window could not be opened: " + error);
  }
  monitor = {std::clamp(chosen.width, 1, kMaxSide), std::clamp(chosen.height, 1, kMaxSide)};
  return display_status();
}

int X11Screen::attach(const zirlep3_screen_frame& frame) {
  if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
  if (!window_) return fail(ZIRLEP3_SCREEN_FAILED, "a picture was shown before the window was opened");
  if (injected_failure("attach"))
    return fail(ZIRLEP3_SCREEN_FAILED, "the mode could not be shown: a failure the test asked for");
  const PixelView surface(frame.pixels, frame.width, frame.height);
  const ModeInfo mode{0, frame.width, frame.height, static_cast<std::uint16_t>(frame.aspect), 16};
  const Size shown = screen::display_size(mode);
  window_->set_picture(shown);
  sender_.attach(surface, shown);
  echo_.start(surface);
  // Nothing is shown yet: the picture is drawn next, and goes to the screen in
  // one frame once it is complete, at the wait for a key or a cleared screen.
  return ZIRLEP3_SCREEN_OK;
}

int X11Screen::present() {
  if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
  if (!window_) return ZIRLEP3_SCREEN_OK;
  if (window_->needs_reveal()) {
    window_->reveal(stop_waiting, &request_);
    sender_.invalidate();
  }
  if (injected_failure("present"))
    return fail(ZIRLEP3_SCREEN_FAILED, "the picture could not be shown: a failure the test asked for");
  sender_.present();
  // A display that went away while the frame was sent says so.
  return display_status();
}

int X11Screen::show() {
  sender_.invalidate();
  return present();
}

void X11Screen::echo_changed(std::size_t index, Pending& pending) const {
  const int top = echo_.cell_top(index);
  pending.changed = screen::joined(pending.changed, {top, top + TextEcho::kCell});
}

int X11Screen::handle(XEvent& event, Pending& pending, bool& done) {
  switch (event.type) {
    case Expose:
    case ConfigureNotify:
    case MapNotify:
      pending.whole = true;
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_->id()) {
        display_gone_ = true;
        done = true;
        return fail(ZIRLEP3_SCREEN_LOST, kDisplayLost);
      }
      break;
    case ClientMessage:
      // Closing the window ends the wait as Enter does.
      if (event.xclient.format == 32 && static_cast<unsigned long>(event.xclient.data.l[0]) ==
                                            window_->delete_message()) {
        done = true;
        return ZIRLEP3_SCREEN_LINE;
      }
      break;
    case MappingNotify:
      XRefreshKeyboardMapping(&event.xmapping);
      break;
    case KeyPress: {
      // The keysym with the modifiers applied, as XLookupString finds it.
      KeySym keysym = NoSymbol;
      unsigned int consumed = 0;
      XkbLookupKeySym(event.xkey.display, static_cast<KeyCode>(event.xkey.keycode), event.xkey.state, &consumed,
                      &keysym);
      std::string text;
      switch (key_action(keysym, event.xkey.state, text)) {
        case KeyAction::kBreak:
          if (request_.request_break) request_.request_break(request_.context);
          done = true;
          return ZIRLEP3_SCREEN_BREAK;
        case KeyAction::kEndLine:
          done = true;
          return ZIRLEP3_SCREEN_LINE;
        case KeyAction::kErase:
          if (echo_.length() > 0) {
            const std::size_t last = echo_.length() - 1;
            if (echo_.erase()) echo_changed(last, pending);
          }
          break;
        case KeyAction::kText:
          // Characters the font has no glyph for are not echoed.
          for (const char c : text)
            if (echo_.put(static_cast<unsigned char>(c))) echo_changed(echo_.length() - 1, pending);
          break;
        case KeyAction::kNone:
          break;
      }
      break;
    }
    default:
      break;
  }
  return ZIRLEP3_SCREEN_OK;
}

int X11Screen::ReadLn() {
  if (break_requested()) return ZIRLEP3_SCREEN_BREAK;
  // The picture was drawn since the mode was entered; from here on only the
  // echo changes it.
  sender_.invalidate();
  if (const int status = present(); status != ZIRLEP3_SCREEN_OK) return status;
  Display* display = as_display(connection_.display());
  const int fd = connection_.fd();
  for (;;) {
    {
      // Asleep until the display says something or a signal comes; the break
      // flag its handler sets is looked at with the signals held back, so
      // none comes between the look and the sleep.
      const screen::SignalsHeld held;
      if (break_requested()) return ZIRLEP3_SCREEN_BREAK;
      if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
      if (XPending(display) == 0) {
        if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
        held.wait(fd);
        continue;
      }
    }
    // Everything already waiting is taken before the one redraw it needs, so
    // a burst of typing costs one frame, not one a key. Events after the one
    // that ends the line stay queued for KeyPressed().
    Pending pending;
    bool done = false;
    int result = ZIRLEP3_SCREEN_OK;
    while (!done && XEventsQueued(display, QueuedAlready) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      result = handle(event, pending, done);
    }
    if (const int status = display_status(); status != ZIRLEP3_SCREEN_OK) return status;
    if (done && result != ZIRLEP3_SCREEN_LINE) return result;
    if (pending.whole || pending.changed.first < pending.changed.end) {
      if (pending.whole) sender_.invalidate();
      sender_.changed(pending.changed);
      if (const int status = present(); status != ZIRLEP3_SCREEN_OK) return status;
    }
    if (done) return result;
  }
}

namespace {

// Copies every queued event aside and leaves it in the queue.
Bool copy_aside(Display*, XEvent* event, XPointer events) {
  reinterpret_cast<std::vector<XEvent>*>(events)->push_back(*event);
  return False;
}

}  // namespace

bool X11Screen::KeyPressed() {
  if (display_gone_ || !window_) return false;
  Display* display = as_display(connection_.display());
  std::vector<XEvent> queued;
  XEvent unused;
  // Reads what has come without waiting, then looks at all of it.
  XCheckIfEvent(display, &unused, copy_aside, reinterpret_cast<XPointer>(&queued));
  for (std::size_t i = 0; i < queued.size(); ++i) {
    const XEvent& e = queued[i];
    if (e.type != KeyPress) continue;
    // The X server repeats a held key as a release and a press at the same time.
    const bool repeat = i > 0 && queued[i - 1].type == KeyRelease &&
                        queued[i - 1].xkey.keycode == e.xkey.keycode && queued[i - 1].xkey.time == e.xkey.time;
    if (repeat) continue;
    // A lone Shift or Ctrl is no keystroke.
    XKeyEvent key = e.xkey;
    if (!is_modifier(XLookupKeysym(&key, 0))) return true;
  }
  return false;
}

void X11Screen::release() {
  screen::stop_before_close();
  if (!display_gone_ && window_) close_window();
}

void X11Screen::close_window() {
  sender_.close();
  if (window_) window_->close(display_gone_ || x11_failure() != nullptr);
  window_.reset();
  echo_.start(PixelView());
}

}  // namespace zirlep3::x11
