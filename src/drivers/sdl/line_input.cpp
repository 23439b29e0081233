// SPDX-License-Identifier: MIT
#include "drivers/sdl/line_input.h"

#include <SDL.h>

#include <algorithm>

#include "drivers/sdl/event_wait.h"
#include "drivers/sdl/screen_window.h"
#include "drivers/screen_module.h"

namespace zirlep3::sdl {

namespace {

bool is_modifier(SDL_Scancode code) { return code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI; }

bool is_break(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  return key.sym == SDLK_CANCEL || (ctrl && (key.sym == SDLK_c || key.sym == SDLK_PAUSE));
}

bool ends_line(const SDL_Keysym& key) {
  switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
    case SDLK_ESCAPE:  // as full-screen programs are left; it types nothing
      return true;
    default:
      return false;
  }
}

}  // namespace

void LineInput::attach(PixelView surface) {
  echo_.start(surface);
  if (surface.pixels && !taking_text_) SDL_StartTextInput();
  taking_text_ = taking_text_ || surface.pixels;
}

void LineInput::echo_changed(std::size_t index, Pending& pending) const {
  const int top = echo_.cell_top(index);
  pending.changed = screen::joined(pending.changed, {top, top + TextEcho::kCell});
}

std::optional<int> LineInput::handle(const SDL_Event& event, WaitHost& host, Pending& pending) {
  switch (event.type) {
    case SDL_QUIT:
      // A window that is closed says so first (below). A Wayland compositor
      // that goes away leaves SDL nothing but to quit.
      if (const int status = host.display_status(); status != ZIRLEP3_SCREEN_OK) return status;
      return ZIRLEP3_SCREEN_LINE;
    case SDL_WINDOWEVENT:
      // Closing the window ends the wait as Enter does.
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return ZIRLEP3_SCREEN_LINE;
      pending.whole |= frame_damaged(event);
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      pending.whole = true;
      break;
    case SDL_KEYDOWN:
      if (is_break(event.key.keysym)) {
        host.request_break();
        return ZIRLEP3_SCREEN_BREAK;
      }
      if (ends_line(event.key.keysym)) return ZIRLEP3_SCREEN_LINE;
      if (event.key.keysym.sym == SDLK_BACKSPACE && echo_.length() > 0) {
        const std::size_t last = echo_.length() - 1;
        if (echo_.erase()) echo_changed(last, pending);
      }
      break;
    case SDL_TEXTINPUT:
      // Characters the font has no glyph for are not echoed.
      for (const char* c = event.text.text; *c; ++c)
        if (echo_.put(static_cast<unsigned char>(*c))) echo_changed(echo_.length() - 1, pending);
      break;
    default:
      break;
  }
  return std::nullopt;
}

int LineInput::ReadLn(WaitHost& host) {
  const int fd = host.display_fd();
  for (;;) {
    SDL_Event event;
    {
      // Asleep until the display says something or a signal comes; the break
      // flag its handler sets is looked at with the signals held back, so
      // none comes between the look and the sleep.
      const SignalsHeld held;
      if (host.break_requested()) return ZIRLEP3_SCREEN_BREAK;
      if (const int status = host.display_status(); status != ZIRLEP3_SCREEN_OK) return status;
      if (!SDL_PollEvent(&event)) {
        held.wait(fd, fd >= 0 ? -1 : 50);  // a display without one is looked at again
        continue;
      }
    }
    // Everything already waiting is taken before the one redraw it needs, so
    // a burst of typing costs one frame, not one a key. Events after the one
    // that ends the line stay queued for KeyPressed().
    Pending pending;
    std::optional<int> done = handle(event, host, pending);
    while (!done && SDL_PollEvent(&event)) done = handle(event, host, pending);
    if (const int status = host.display_status(); status != ZIRLEP3_SCREEN_OK) return status;
    if (done && *done != ZIRLEP3_SCREEN_LINE) return *done;
    if (pending.whole || pending.changed.first < pending.changed.end)
      if (const int status = host.redraw(pending.whole, pending.changed); status != ZIRLEP3_SCREEN_OK) return status;
    if (done) return *done;
  }
}

bool LineInput::KeyPressed() {
  SDL_PumpEvents();
  SDL_Event waiting[64];
  const int n = SDL_PeepEvents(waiting, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
  for (int i = 0; i < n; ++i) {
    // A held key's repeats and a lone Shift or Ctrl are no keystroke.
    if (!waiting[i].key.repeat && !is_modifier(waiting[i].key.keysym.scancode)) return true;
  }
  return false;
}

}  // namespace zirlep3::sdl
