// SPDX-License-Identifier: MIT
#include "drivers/screen/sdl_screen.h"

#include <SDL.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <optional>

#include "graphics/palette.h"
#include "drivers/screen/lost_display.h"
#include "drivers/screen/video.h"
#include "drivers/screen/x11_full_screen.h"
#include "graphics/modes.h"

namespace zirlep3::screen {

namespace {

// How long one wait for an event may take before the break flag, which a
// signal handler sets, is looked at again.
constexpr int kBreakPollMs = 50;

// The first 8-bit-a-channel 32-bit format the renderer takes as it is, so the
// frame needs no second conversion inside SDL and the palette's colours stay exact.
std::uint32_t texture_format_for(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) == 0) {
    for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
      const Uint32 f = info.texture_formats[i];
      if (!SDL_ISPIXELFORMAT_FOURCC(f) && SDL_PIXELTYPE(f) == SDL_PIXELTYPE_PACKED32 &&
          SDL_PIXELLAYOUT(f) == SDL_PACKEDLAYOUT_8888)
        return f;
    }
  }
  return SDL_PIXELFORMAT_ARGB8888;
}

// The software renderer draws into the window's image, which on X11 is
// shared memory the size of the window (33 MiB at 3840 x 2160) that nothing
// has touched yet. Faulted in page by page by the first frame it cost about
// 20 ms more there than asking the kernel for all of it at once (bench/screen).
// An older kernel refuses the advice, and the first frame faults as before.
void prefault_window_image(SDL_Window* window) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
  // The surface the software renderer draws on.
  const SDL_Surface* image = SDL_GetWindowSurface(window);
  if (!image || !image->pixels) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  const auto first = reinterpret_cast<std::uintptr_t>(image->pixels);
  const std::uintptr_t start = first / static_cast<std::uintptr_t>(page) * static_cast<std::uintptr_t>(page);
  const std::size_t size = first - start + static_cast<std::size_t>(image->pitch) * static_cast<std::size_t>(image->h);
  ::madvise(reinterpret_cast<void*>(start), size, MADV_POPULATE_WRITE);
}

bool is_modifier(SDL_Scancode code) { return code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI; }

}  // namespace

SdlScreen::SdlScreen(const zirlep3_screen_request& request) : request_(request) {}

SdlScreen::~SdlScreen() {
  // A display that is gone takes everything on it along; asking SDL to give
  // it back would only raise more errors on a connection that is dead or
  // refuses, and the process is ending.
  if (lost_) return;
  close_window();
  if (video_) close_video();
}

int SdlScreen::lose(const char* reason) {
  lost_ = true;
  return fail(ZIRLEP3_SCREEN_FAILED, reason);
}

int SdlScreen::fail(int status, const std::string& reason) const {
  if (request_.reason && request_.reason_size > 0) {
    const std::size_t n = std::min(reason.size(), request_.reason_size - 1);
    std::memcpy(request_.reason, reason.data(), n);
    request_.reason[n] = '\0';
  }
  return status;
}

bool SdlScreen::break_requested() const {
  return request_.break_requested && request_.break_requested(request_.context) != 0;
}

int SdlScreen::open() {
  std::string reason;
  if (!open_video(reason, request_.window != 0)) return fail(ZIRLEP3_SCREEN_NO_DISPLAY, reason);
  video_ = true;
  // The monitor is checked on the display that the run goes on to use.
  const int count = SDL_GetNumVideoDisplays();
  if (request_.display < 1 || request_.display > count)
    return fail(ZIRLEP3_SCREEN_NO_SUCH_MONITOR, "--display " + std::to_string(request_.display) +
                                                    ": there is no such monitor (" +
                                                    std::to_string(std::max(count, 0)) + " connected)");
  return ZIRLEP3_SCREEN_OK;
}

int SdlScreen::start(Size& monitor) {
  if (!window_ && !open_window()) {
    const std::string reason = std::string("the window could not be opened: ") + SDL_GetError();
    close_window();
    return fail(ZIRLEP3_SCREEN_FAILED, reason);
  }
  monitor = native_size();
  return ZIRLEP3_SCREEN_OK;
}

bool SdlScreen::open_window() {
  const int index = request_.display - 1;
  // Hidden until the first frame is drawn, so the screen never shows garbage.
  // A full-screen window is made at its final size, place and state: the
  // monitor's bounds, because without a window manager nobody else gives it
  // them, and no frame. On X11 the state is the window manager's full screen,
  // asked for before the window is mapped; elsewhere it is SDL's.
  const bool x11 = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (request_.window)
    flags |= SDL_WINDOW_RESIZABLE;
  else
    flags |= x11 ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Rect place{static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(index)),
                 static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(index)), 640, 480};
  if (!request_.window && SDL_GetDisplayBounds(index, &place) != 0) return false;
  window_ = SDL_CreateWindow("ZIRLEP3", place.x, place.y, place.w, place.h, flags);
  if (!window_) return false;
  if (!request_.window && x11 && !request_x11_full_screen(window_) &&
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
    return false;
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) return false;
  SDL_RendererInfo info{};
  software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  if (software_) prefault_window_image(window_);
  texture_format_ = texture_format_for(renderer_);
  SDL_PixelFormat* format = SDL_AllocFormat(texture_format_);
  if (!format) return false;
  for (std::size_t i = 0; i < kPalette.size(); ++i)
    table_[i] = SDL_MapRGB(format, kPalette[i].r, kPalette[i].g, kPalette[i].b);
  SDL_FreeFormat(format);
  if (!request_.window) SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  return true;
}

// The monitor's own resolution in real pixels, which on a high-DPI desktop is
// more than its size in window units.
Size SdlScreen::native_size() const {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  if (request_.window) {
    SDL_Rect bounds{};
    int win_w = 1, win_h = 1;
    SDL_GetDisplayBounds(request_.display - 1, &bounds);
    SDL_GetWindowSize(window_, &win_w, &win_h);
    out_w = static_cast<int>(static_cast<long long>(bounds.w) * out_w / std::max(win_w, 1));
    out_h = static_cast<int>(static_cast<long long>(bounds.h) * out_h / std::max(win_h, 1));
  }
  return {std::clamp(out_w, 1, kMaxSide), std::clamp(out_h, 1, kMaxSide)};
}

int SdlScreen::attach(const zirlep3_screen_frame& frame) {
  if (!window_) return fail(ZIRLEP3_SCREEN_FAILED, "a picture was shown before the window was opened");
  surface_ = PixelView(frame.pixels, frame.width, frame.height);
  const ModeInfo mode{0, frame.width, frame.height, static_cast<std::uint16_t>(frame.aspect), 16};
  const Size shown = display_size(mode);
  // A new picture size opens the window anew, before it is shown and again
  // once the window manager has framed it.
  if (request_.window && !(shown == shown_)) placed_ = false;
  shown_ = shown;
  echo_.start(surface_);
  frame_current_ = false;
  // Nothing is shown yet: the picture is drawn next, and goes to the screen in
  // one frame once it is complete, at the wait for a key or a cleared screen.
  return ZIRLEP3_SCREEN_OK;
}

namespace {

// A frame asked for before the frame about to be drawn: that frame answers it.
int drop_redraw(void*, SDL_Event* event) {
  return event->type == SDL_WINDOWEVENT && SdlScreen::needs_redraw(*event) ? 0 : 1;
}

}  // namespace

// Shows the window, at its place, before its frame is drawn: a frame drawn
// into a window that is not yet mapped is lost and would be drawn again.
void SdlScreen::reveal() {
  const bool place = !placed_;
  if (place) place_window({});
  if (!visible_) SDL_ShowWindow(window_);
  if (place) {
    // The window manager's frame extents come with the window's mapping.
    SDL_PumpEvents();
    Borders borders{};
    if (SDL_GetWindowBordersSize(window_, &borders.top, &borders.left, &borders.bottom, &borders.right) == 0 &&
        (borders.top | borders.left | borders.bottom | borders.right) != 0)
      place_window(borders);
  }
  SDL_RaiseWindow(window_);
  visible_ = placed_ = true;
  SDL_PumpEvents();
  SDL_FilterEvents(drop_redraw, nullptr);
}

// Sizes and centres the window in the monitor's usable area (the desktop less
// its panels) less the frame around the window, so all of it is on screen: a
// picture at scale 1 where it fits, else shrunk in its shape; a native picture
// takes all the room, then is fitted into it as in any window.
void SdlScreen::place_window(const Borders& borders) {
  const int index = request_.display - 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(index, &usable) != 0 && SDL_GetDisplayBounds(index, &usable) != 0) {
    SDL_SetWindowSize(window_, shown_.width, shown_.height);
    return;
  }
  const Size room{std::max(usable.w - borders.left - borders.right, 1),
                  std::max(usable.h - borders.top - borders.bottom, 1)};
  Size window = shown_;
  if (request_.native) {
    window = room;
  } else if (const Rect fitted = fit(shown_, room); fitted.width < shown_.width) {
    window = {fitted.width, fitted.height};
  }
  SDL_SetWindowSize(window_, window.width, window.height);
  SDL_SetWindowPosition(window_, usable.x + borders.left + (room.width - window.width) / 2,
                        usable.y + borders.top + (room.height - window.height) / 2);
}

bool SdlScreen::ensure_texture(Size size) {
  if (texture_ && size == texture_size_) return true;
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, texture_format_, SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
  texture_size_ = texture_ ? size : Size{};
  frame_current_ = false;
  if (!texture_) return false;
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  // The frame is opaque; a format with an alpha channel must not blend it.
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  return true;
}

// A picture that fills the window at scale 1 (a native one in full screen)
// is converted straight into the window's image, which the software renderer
// presents as it is: no texture the size of the screen beside it (33 MiB at
// 3840 x 2160) and no copy from one to the other.
bool SdlScreen::present_in_place(Size output) {
  if (!software_ || !surface_.pixels || !(shown_ == output)) return false;
  SDL_Surface* image = SDL_GetWindowSurface(window_);
  if (!image || image->w != output.width || image->h != output.height || image->format->BytesPerPixel != 4)
    return false;
  if (SDL_MUSTLOCK(image) && SDL_LockSurface(image) != 0) return false;
  if (frame_image_ != image->pixels || image->format->format != image_format_) {
    // A new image holds nothing yet.
    frame_current_ = false;
    frame_image_ = image->pixels;
    image_format_ = image->format->format;
    for (std::size_t i = 0; i < kPalette.size(); ++i)
      image_table_[i] = SDL_MapRGB(image->format, kPalette[i].r, kPalette[i].g, kPalette[i].b);
  }
  if (!frame_current_) {
    convert_frame(surface_, image_table_, output.width, output.height, image->pixels, image->pitch);
    frame_current_ = true;
  } else if (changed_.first < changed_.end) {
    const Span rows = rows_showing(changed_, surface_.height, output.height);
    if (rows.first < rows.end)
      convert_rows(surface_, image_table_, output.width, output.height, rows,
                   static_cast<std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(rows.first) * image->pitch,
                   image->pitch);
  }
  changed_ = {};
  if (SDL_MUSTLOCK(image)) SDL_UnlockSurface(image);
  if (texture_) {
    SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    texture_size_ = {};
  }
  SDL_RenderPresent(renderer_);
  return true;
}

void SdlScreen::present() {
  if (!renderer_) return;
  if (!visible_ || !placed_) reveal();
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  if (present_in_place({out_w, out_h})) return;
  if (frame_image_) {
    // The frame was in the window's image; the texture has none yet.
    frame_image_ = nullptr;
    frame_current_ = false;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const Rect place = fit(shown_, {out_w, out_h});
  // A shrunk picture is converted at the size it is shown, so the renderer
  // only ever scales by whole numbers and the texture never exceeds the screen.
  const Size frame = place.width < shown_.width ? Size{place.width, place.height} : shown_;
  if (surface_.pixels && place.width > 0 && ensure_texture(frame)) {
    // The texture keeps its frame, so a redraw for the window's sake (shown,
    // exposed, moved) does not convert the picture again: a large one that is
    // shrunk takes every one of its pixels to convert.
    // After the echo of a key only the rows that show its cell are.
    void* pixels = nullptr;
    int pitch = 0;
    if (!frame_current_ && SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
      convert_frame(surface_, table_, frame.width, frame.height, pixels, pitch);
      SDL_UnlockTexture(texture_);
      frame_current_ = true;
    } else if (frame_current_ && changed_.first < changed_.end) {
      const Span rows = rows_showing(changed_, surface_.height, frame.height);
      const SDL_Rect area{0, rows.first, frame.width, rows.end - rows.first};
      if (area.h > 0 && SDL_LockTexture(texture_, &area, &pixels, &pitch) == 0) {
        convert_rows(surface_, table_, frame.width, frame.height, rows, pixels, pitch);
        SDL_UnlockTexture(texture_);
      } else if (area.h > 0) {
        frame_current_ = false;
      }
    }
    changed_ = {};
    const SDL_Rect dst{place.x, place.y, place.width, place.height};
    if (frame_current_) SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  }
  SDL_RenderPresent(renderer_);
}

bool SdlScreen::needs_redraw(const SDL_Event& event) {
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

bool SdlScreen::is_break(const SDL_Event& event) const {
  const SDL_Keysym& key = event.key.keysym;
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  return key.sym == SDLK_CANCEL || (ctrl && (key.sym == SDLK_c || key.sym == SDLK_PAUSE));
}

bool SdlScreen::ends_line(const SDL_Event& event) {
  switch (event.key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
    case SDLK_ESCAPE:  // as full-screen programs are left; it types nothing
      return true;
    default:
      return false;
  }
}

std::optional<int> SdlScreen::handle(const SDL_Event& event, bool& redraw) {
  // The echo changed the picture in the cell of character `index`: those
  // rows are converted again at the redraw.
  auto changed = [&](std::size_t index) {
    const int top = echo_.cell_top(index);
    changed_ = changed_.first == changed_.end
                   ? Span{top, top + TextEcho::kCell}
                   : Span{std::min(changed_.first, top), std::max(changed_.end, top + TextEcho::kCell)};
    redraw = true;
  };
  switch (event.type) {
    case SDL_QUIT:
      // A window that is closed says so first (below). A Wayland compositor
      // that goes away leaves SDL nothing but to quit.
      if (wayland_connection_failed(window_)) return lose(kDisplayLost);
      return ZIRLEP3_SCREEN_LINE;
    case SDL_WINDOWEVENT:
      // Closing the window ends the wait as Enter does.
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return ZIRLEP3_SCREEN_LINE;
      redraw |= needs_redraw(event);
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // Textures may have lost what they held.
      frame_current_ = false;
      redraw = true;
      break;
    case SDL_KEYDOWN:
      if (is_break(event)) {
        if (request_.request_break) request_.request_break(request_.context);
        return ZIRLEP3_SCREEN_BREAK;
      }
      if (ends_line(event)) return ZIRLEP3_SCREEN_LINE;
      if (event.key.keysym.sym == SDLK_BACKSPACE && echo_.length() > 0) {
        const std::size_t last = echo_.length() - 1;
        if (echo_.erase()) changed(last);
      }
      break;
    case SDL_TEXTINPUT:
      // Text, not key codes, so the keyboard layout decides what was typed.
      // Characters the font has no glyph for are not echoed.
      for (const char* c = event.text.text; *c; ++c)
        if (echo_.put(static_cast<unsigned char>(*c))) changed(echo_.length() - 1);
      break;
    default:
      break;
  }
  return std::nullopt;
}

int SdlScreen::read_line() {
  if (break_requested()) return ZIRLEP3_SCREEN_BREAK;
  // The picture was drawn since the mode was entered; from here on only the
  // echo changes it.
  frame_current_ = false;
  present();
  for (;;) {
    SDL_Event event;
    const bool got = SDL_WaitEventTimeout(&event, kBreakPollMs) != 0;
    if (break_requested()) return ZIRLEP3_SCREEN_BREAK;
    // An X request refused on the way (the window destroyed by another client).
    if (const char* failure = x11_failure()) return lose(failure);
    if (!got) continue;
    // Everything already waiting is taken before the one redraw it needs, so
    // a burst of typing costs one frame, not one a key. Events after the one
    // that ends the line stay queued for KeyPressed.
    bool redraw = false;
    std::optional<int> done = handle(event, redraw);
    while (!done && SDL_PollEvent(&event)) done = handle(event, redraw);
    if (const char* failure = x11_failure()) return lose(failure);
    if (done == ZIRLEP3_SCREEN_BREAK || done == ZIRLEP3_SCREEN_FAILED) return *done;
    if (redraw) present();
    if (done) return *done;
  }
}

bool SdlScreen::key_pressed() {
  SDL_PumpEvents();
  SDL_Event waiting[64];
  const int n = SDL_PeepEvents(waiting, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
  for (int i = 0; i < n; ++i) {
    // A held key's repeats and a lone Shift or Ctrl are no keystroke.
    if (!waiting[i].key.repeat && !is_modifier(waiting[i].key.keysym.scancode)) return true;
  }
  return false;
}

void SdlScreen::show() {
  frame_current_ = false;
  present();
}

void SdlScreen::release() {
#if ZIRLEP3_SCREEN_TEST_HOOKS
  // Only in the copy of the module the tests build, never in the one that is
  // installed: ZIRLEP3_SCREEN_STOP_BEFORE_CLOSE=1 stops the process (SIGSTOP)
  // with the last frame on the screen, so it can be photographed; SIGCONT
  // lets the window close.
  if (const char* stop = std::getenv("ZIRLEP3_SCREEN_STOP_BEFORE_CLOSE"); stop && stop[0] == '1')
    std::raise(SIGSTOP);
#endif
  close_window();
}

void SdlScreen::close_window() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  texture_size_ = {};
  visible_ = false;
  frame_current_ = false;
  frame_image_ = nullptr;
  surface_ = {};
  echo_.start(PixelView());
}

}  // namespace zirlep3::screen
