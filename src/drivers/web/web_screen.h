// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "graphics/console.h"
#include "drivers/screen/frame.h"
#include "drivers/screen/scaling.h"
#include "drivers/screen/text_echo.h"
#include "graphics/driver.h"

namespace zirlep3::web {

// The picture on a browser page's canvas, and the page's keyboard as the
// console. The page's script (page.js) holds the canvas, sizes its backing
// store in device pixels and queues the keys; this side places the picture,
// converts it and waits. The waits suspend the WebAssembly call (Asyncify)
// and give the browser back its event loop until the page has something.
class WebScreen final : public Driver, public Console {
 public:
  // `adapter` is the adapter to "detect"; none draws at the canvas's own size.
  explicit WebScreen(std::optional<AdapterInfo> adapter) : adapter_(std::move(adapter)) {}

  std::int16_t detect(AdapterInfo& adapter) override;
  std::int16_t attach(Surface& surface, const ModeInfo& mode) override;
  void show() override;
  void release() override;

  Read ReadLn() override;
  bool KeyPressed() override;

  // True once after ReadLn ended its wait because a picture of the canvas's
  // own size no longer matches the canvas: the run draws it again, at the new
  // size, and the line typed so far is echoed on the new picture.
  bool take_new_size() { return std::exchange(new_size_, false); }

 private:
  void present();
  void changed(std::size_t cell);

  std::optional<AdapterInfo> adapter_;
  Surface* surface_ = nullptr;
  screen::Size shown_{};  // the picture's size on a 4:3 monitor, in square units
  screen::TextEcho echo_;
  std::string typed_;  // the characters the echo shows, or will once the picture is drawn
  screen::Size canvas_at_detect_{};
  bool new_size_ = false;
  // The picture at its shown or shrunk size; the page repeats it by the
  // whole-number scale. It is kept between presents, so a redraw converts
  // nothing and the echo of a key converts only the rows that show its cell.
  std::vector<std::uint32_t> frame_;
  screen::Size frame_size_{};
  screen::Rect placed_{};
  bool frame_current_ = false;
  bool canvas_stale_ = true;  // the canvas does not show the frame as placed_ says
  screen::Span changed_{};  // surface rows changed since the last present
};

}  // namespace zirlep3::web
