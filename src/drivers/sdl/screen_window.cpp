// SPDX-License-Identifier: MIT
#include "drivers/sdl/screen_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>

#include "drivers/x11/full_screen.h"
#include "graphics/modes.h"

namespace zirlep3::sdl {

using screen::Rect;

namespace {

bool on_x11() { return std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0; }

// A frame asked for before the frame about to be drawn: that frame answers it.
int drop_damage(void*, SDL_Event* event) noexcept {
  return event->type == SDL_WINDOWEVENT && frame_damaged(*event) ? 0 : 1;
}

}  // namespace

bool frame_damaged(const SDL_Event& event) {
  switch (event.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
      return true;
    default:
      return false;
  }
}

bool ScreenWindow::open() {
  const int index = display_ - 1;
  // A full-screen window is made at its final size, place and state: the
  // monitor's bounds, because without a window manager nobody else gives it
  // them, and no frame.
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (windowed_)
    flags |= SDL_WINDOW_RESIZABLE;
  else
    flags |= on_x11() ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Rect bounds{static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(index)),
                  static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(index)), 640, 480};
  if (!windowed_ && SDL_GetDisplayBounds(index, &bounds) != 0) return false;
  window_ = SDL_CreateWindow("ZIRLEP3", bounds.x, bounds.y, bounds.w, bounds.h, flags);
  if (!window_) return false;
  if (!windowed_ && !make_full_screen()) return false;
  if (!windowed_) SDL_ShowCursor(SDL_DISABLE);
  return true;
}

// On X11 the state is the window manager's full screen, asked for before the
// window is mapped; elsewhere SDL's, which the window was made with.
bool ScreenWindow::make_full_screen() {
  if (!on_x11()) return true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11)
    return SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
  x11::request_full_screen(info.info.x11.display, info.info.x11.window);
  return true;
}

void ScreenWindow::close() {
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  visible_ = false;
}

// On a high-DPI desktop the monitor has more real pixels than window units.
Size ScreenWindow::native_size(Size output) const {
  int width = output.width, height = output.height;
  if (windowed_) {
    SDL_Rect bounds{};
    int window_w = 1, window_h = 1;
    SDL_GetDisplayBounds(display_ - 1, &bounds);
    SDL_GetWindowSize(window_, &window_w, &window_h);
    width = static_cast<int>(static_cast<long long>(bounds.w) * width / std::max(window_w, 1));
    height = static_cast<int>(static_cast<long long>(bounds.h) * height / std::max(window_h, 1));
  }
  return {std::clamp(width, 1, kMaxSide), std::clamp(height, 1, kMaxSide)};
}

void ScreenWindow::set_picture(Size shown) {
  if (windowed_ && !(shown == shown_)) placed_ = false;
  shown_ = shown;
}

void ScreenWindow::reveal() {
  const bool placing = !placed_;
  if (placing) place({});
  if (!visible_) SDL_ShowWindow(window_);
  if (placing) {
    // The window manager's frame extents come with the window's mapping; the
    // window is placed again once they are known.
    SDL_PumpEvents();
    Borders b{};
    if (SDL_GetWindowBordersSize(window_, &b.top, &b.left, &b.bottom, &b.right) == 0 &&
        (b.top | b.left | b.bottom | b.right) != 0)
      place(b);
  }
  SDL_RaiseWindow(window_);
  visible_ = placed_ = true;
  SDL_PumpEvents();
  SDL_FilterEvents(drop_damage, nullptr);
}

// Sizes and centres the window in the monitor's usable area (the desktop less
// its panels) less the frame around the window, so all of it is on screen: a
// picture at scale 1 where it fits, else shrunk in its shape; a native picture
// takes all the room, then is fitted into it as in any window.
void ScreenWindow::place(const Borders& borders) {
  const int index = display_ - 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(index, &usable) != 0 && SDL_GetDisplayBounds(index, &usable) != 0) {
    SDL_SetWindowSize(window_, shown_.width, shown_.height);
    return;
  }
  const Size room{std::max(usable.w - borders.left - borders.right, 1),
                  std::max(usable.h - borders.top - borders.bottom, 1)};
  const Size size = screen::window_size(shown_, room, native_);
  SDL_SetWindowSize(window_, size.width, size.height);
  SDL_SetWindowPosition(window_, usable.x + borders.left + (room.width - size.width) / 2,
                        usable.y + borders.top + (room.height - size.height) / 2);
}

}  // namespace zirlep3::sdl
