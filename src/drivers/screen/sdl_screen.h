// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "drivers/display/frame.h"
#include "drivers/display/scaling.h"
#include "drivers/display/text_echo.h"
#include "graphics/modes.h"
#include "drivers/screen_module.h"
#include "graphics/surface.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace zirlep3::screen {

// The placement, the conversion and the echo are shared with the other drivers
// that show the picture.
using display::convert_frame;
using display::convert_rows;
using display::rows_showing;
using display::display_size;
using display::fit;
using display::PixelTable;
using display::Rect;
using display::Size;
using display::Span;
using display::TextEcho;

// The picture on a monitor through SDL2: a desktop full-screen window (or a
// resizable one), the console's wait for Enter and the echo of what is typed.
// Each method is one entry point of the module (see drivers/screen_module.h).
class SdlScreen final {
 public:
  explicit SdlScreen(const zirlep3_screen_request& request);
  ~SdlScreen();
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;

  // Opens the display and checks that the requested monitor is there.
  int open();
  // Opens the window; the monitor's size in pixels is what --size native draws at.
  int start(Size& monitor);
  int attach(const zirlep3_screen_frame& frame);
  void show();
  void release();
  // ZIRLEP3_SCREEN_LINE or ZIRLEP3_SCREEN_BREAK.
  int read_line();
  bool key_pressed();

  // Whether a window event means the frame on the screen is no longer whole.
  static bool needs_redraw(const SDL_Event& event);

  // Says why the last call failed, for the program to show; returns `status`.
  int fail(int status, const std::string& reason) const;
  const zirlep3_screen_request& request() const { return request_; }

 private:
  struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
  };

  bool open_window();
  void place_window(const Borders& borders);
  Size native_size() const;
  bool ensure_texture(Size size);
  void reveal();
  bool present_in_place(Size output);
  void present();
  static bool ends_line(const SDL_Event& event);
  bool is_break(const SDL_Event& event) const;
  // One event of the wait: how it ends the wait, if it does; `redraw` is set
  // when the frame on the screen no longer matches.
  std::optional<int> handle(const SDL_Event& event, bool& redraw);
  bool break_requested() const;
  // The display went away or refused the window: the wait ends with `reason`.
  int lose(const char* reason);
  void close_window();

  zirlep3_screen_request request_;
  bool video_ = false;
  bool lost_ = false;  // the display went away under the screen
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::uint32_t texture_format_ = 0;
  PixelTable table_{};
  PixelView surface_;
  Size texture_size_{};
  bool visible_ = false;  // the window is shown
  bool placed_ = true;    // a window is sized and placed for the picture
  bool frame_current_ = false;  // the texture (or the window's image) holds the surface as it is now
  Span changed_{};              // but for these surface rows, which the echo changed
  bool software_ = false;         // SDL's software renderer, which presents the window's image
  void* frame_image_ = nullptr;   // the window's image when it holds the frame instead of the texture
  std::uint32_t image_format_ = 0;
  PixelTable image_table_{};
  Size shown_{};  // the picture's size on a 4:3 monitor, in square units
  TextEcho echo_;
};

}  // namespace zirlep3::screen
