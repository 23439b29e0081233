// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/driver.h"
#include "graphics/graphics.h"
#include "graphics/modes.h"
#include "graphics/surface.h"

namespace zirlep3 {

// Everything a mode entry resets.
struct DrawState {
  std::uint16_t color = 15;
  std::uint16_t bk_color = 0;
  // Every bit is set, so patterned_span takes its plain memset path and a default fill is solid
  // fill_color with no background showing.
  FillPattern fill_pattern{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::uint16_t fill_color = 15;
  std::uint16_t text_horiz = LeftText;
  // TopText is 2 and 0 would mean BottomText, so zeroing this struct would not give the defaults.
  std::uint16_t text_vert = TopText;
  std::uint16_t font = DefaultFont;
  std::uint16_t direction = HorizDir;
  std::uint16_t char_size = 1;
  std::int16_t cp_x = 0;
  std::int16_t cp_y = 0;
};

// The graphics library: its state, the operations on it, and the surface they
// draw into. Where the surface goes is the driver's business.
class Device final : public Graphics {
 public:
  // Only binds the reference: the driver is not owned, is not called here, and must outlive the
  // device.
  explicit Device(Driver& driver) : driver_(driver) {}

  void InitGraph(std::int16_t& graph_driver, std::int16_t& graph_mode,
                 std::string_view driver_path) override;
  std::int16_t GraphResult() override;
  void SetGraphMode(std::int16_t mode) override;
  void SetBkColor(std::uint16_t color) override;
  std::int16_t GetMaxX() override;
  std::int16_t GetMaxY() override;
  void SetColor(std::uint16_t color) override;
  void MoveTo(std::int16_t x, std::int16_t y) override;
  void LineTo(std::int16_t x, std::int16_t y) override;
  void Rectangle(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) override;
  void Circle(std::int16_t x, std::int16_t y, std::uint16_t radius) override;
  void SetFillPattern(const FillPattern& pattern, std::uint16_t color) override;
  void PieSlice(std::int16_t x, std::int16_t y, std::uint16_t start_angle, std::uint16_t end_angle,
                std::uint16_t radius) override;
  void SetTextJustify(std::uint16_t horiz, std::uint16_t vert) override;
  void SetTextStyle(std::uint16_t font, std::uint16_t direction, std::uint16_t char_size) override;
  void OutTextXY(std::int16_t x, std::int16_t y, std::string_view text) override;
  void ClearDevice() override;
  void CloseGraph() override;

  bool is_open() const { return open_; }
  // Both overloads return the device's own surface, not a copy, so the reference shows later
  // drawing and dies with the device.
  const Surface& surface() const { return surface_; }
  Surface& surface() { return surface_; }
  const DrawState& state() const { return state_; }
  const ModeInfo& mode() const { return mode_; }
  const AdapterInfo& adapter() const { return adapter_; }

 private:
  // grOk, or the driver's result code when it cannot show the mode.
  std::int16_t enter_mode(const ModeInfo& mode);
  std::uint8_t ink(std::uint16_t color) const;
  int vertical_radius(std::uint16_t radius) const;

  Driver& driver_;
  bool open_ = false;
  std::int16_t result_ = grOk;
  AdapterInfo adapter_;
  // The empty braces zero the fields, so until a mode is stored here mode() reports a 0 x 0 size
  // with aspect 0.
  ModeInfo mode_{};
  DrawState state_;
  // A driver may go on using the surface it got in attach() until the next mode entry or
  // release(), so this object must keep its address meanwhile.
  Surface surface_;
};

}  // namespace zirlep3
