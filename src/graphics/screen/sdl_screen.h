// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <optional>

#include "graphics/display/frame.h"
#include "graphics/display/scaling.h"
#include "graphics/display/text_echo.h"
#include "run/screen_api.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace zirlep3::screen {

// The placement, the conversion and the echo are shared with the other drivers
// that show the picture.
using display::convert_frame;
using display::display_size;
using display::fit;
using display::PixelTable;
using display::Rect;
using display::Size;
using display::TextEcho;

// The picture on a monitor through SDL2: a desktop full-screen window (or a
// resizable one), the console's wait for Enter and the echo of what is typed.
class SdlScreen final : public Screen {
 public:
  SdlScreen(const ScreenRequest& request, std::atomic<bool>* break_flag);
  ~SdlScreen() override;

  std::int16_t detect(AdapterInfo& adapter) override;
  void attach(Surface& surface, const ModeInfo& mode) override;
  void show() override;
  void release() override;

  Read ReadLn() override;
  bool KeyPressed() override;

 private:
  struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
  };

  bool open_window();
  void place_window(const Borders& borders);
  Size native_size() const;
  bool ensure_texture(Size size);
  void present();
  static bool needs_redraw(const SDL_Event& event);
  static bool ends_line(const SDL_Event& event);
  bool is_break(const SDL_Event& event) const;
  // One event of the wait: how it ends the wait, if it does; `redraw` is set
  // when the frame on the screen no longer matches.
  std::optional<Read> handle(const SDL_Event& event, bool& redraw);
  void close();

  ScreenRequest request_;
  std::atomic<bool>* break_flag_;
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::uint32_t texture_format_ = 0;
  PixelTable table_{};
  Surface* surface_ = nullptr;
  Size texture_size_{};
  Size shown_{};  // the picture's size on a 4:3 monitor, in square units
  TextEcho echo_;
};

}  // namespace zirlep3::screen
