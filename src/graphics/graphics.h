// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zirlep3 {

// Result codes.
inline constexpr std::int16_t grOk = 0;
inline constexpr std::int16_t grNotDetected = -2;
inline constexpr std::int16_t grError = -11;
inline constexpr std::int16_t grInvalidMode = -10;
inline constexpr std::int16_t grNoInitGraph = -1;

inline constexpr std::int16_t Detect = 0;

// Text settings.
inline constexpr std::uint16_t DefaultFont = 0;
inline constexpr std::uint16_t HorizDir = 0;
inline constexpr std::uint16_t LeftText = 0;
inline constexpr std::uint16_t CenterText = 1;
inline constexpr std::uint16_t RightText = 2;
inline constexpr std::uint16_t BottomText = 0;
inline constexpr std::uint16_t TopText = 2;

// An 8 x 8 fill pattern, one byte a row; bit 7 is the leftmost pixel.
using FillPattern = std::array<std::uint8_t, 8>;

// The operations of the graphics library that the picture is drawn with. The
// pattern is written against this interface only, so tests can hand it a
// recorder in place of the real device.
class Graphics {
 public:
  virtual ~Graphics() = default;

  virtual void InitGraph(std::int16_t& graph_driver, std::int16_t& graph_mode,
                         std::string_view driver_path) = 0;
  virtual std::int16_t GraphResult() = 0;
  virtual void SetGraphMode(std::int16_t mode) = 0;
  virtual void SetBkColor(std::uint16_t color) = 0;
  virtual std::int16_t GetMaxX() = 0;
  virtual std::int16_t GetMaxY() = 0;
  virtual void SetColor(std::uint16_t color) = 0;
  virtual void MoveTo(std::int16_t x, std::int16_t y) = 0;
  virtual void LineTo(std::int16_t x, std::int16_t y) = 0;
  virtual void Rectangle(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) = 0;
  virtual void Circle(std::int16_t x, std::int16_t y, std::uint16_t radius) = 0;
  virtual void SetFillPattern(const FillPattern& pattern, std::uint16_t color) = 0;
  virtual void PieSlice(std::int16_t x, std::int16_t y, std::uint16_t start_angle,
                        std::uint16_t end_angle, std::uint16_t radius) = 0;
  virtual void SetTextJustify(std::uint16_t horiz, std::uint16_t vert) = 0;
  virtual void SetTextStyle(std::uint16_t font, std::uint16_t direction, std::uint16_t char_size) = 0;
  virtual void OutTextXY(std::int16_t x, std::int16_t y, std::string_view text) = 0;
  virtual void ClearDevice() = 0;
  virtual void CloseGraph() = 0;
};

}  // namespace zirlep3
