// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "graphics/graphics.h"

namespace zirlep3::testing {

// One call the device received, with its arguments in order.
struct Call {
  std::string op;
  std::vector<long> args;
  std::string text;  // OutTextXY's text
};

// Passes every call on to a real device and records it, so a test can check
// what a figure asked for, in which order, as well as what it drew.
class CallLog final : public Graphics {
 public:
  explicit CallLog(Graphics& inner) : inner_(inner) {}

  std::vector<Call> calls;

  // The calls of one operation, in order.
  std::vector<Call> of(const std::string& op) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
  // The operations only, in order, leaving out the size queries.
  std::vector<std::string> drawing_ops() const {
    std::vector<std::string> out;
    for (const Call& c : calls)
      if (c.op != "GetMaxX" && c.op != "GetMaxY") out.push_back(c.op);
    return out;
  }

  void InitGraph(std::int16_t& d, std::int16_t& m, std::string_view path) override {
    inner_.InitGraph(d, m, path);
    calls.push_back({"InitGraph", {d, m}, std::string(path)});
  }
  std::int16_t GraphResult() override {
    calls.push_back({"GraphResult", {}, {}});
    return inner_.GraphResult();
  }
  void SetGraphMode(std::int16_t mode) override { log("SetGraphMode", {mode}), inner_.SetGraphMode(mode); }
  void SetBkColor(std::uint16_t c) override { log("SetBkColor", {c}), inner_.SetBkColor(c); }
  std::int16_t GetMaxX() override { return log("GetMaxX", {}), inner_.GetMaxX(); }
  std::int16_t GetMaxY() override { return log("GetMaxY", {}), inner_.GetMaxY(); }
  void SetColor(std::uint16_t c) override { log("SetColor", {c}), inner_.SetColor(c); }
  void MoveTo(std::int16_t x, std::int16_t y) override { log("MoveTo", {x, y}), inner_.MoveTo(x, y); }
  void LineTo(std::int16_t x, std::int16_t y) override { log("LineTo", {x, y}), inner_.LineTo(x, y); }
  void Rectangle(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) override {
    log("Rectangle", {a, b, c, d}), inner_.Rectangle(a, b, c, d);
  }
  void Circle(std::int16_t x, std::int16_t y, std::uint16_t r) override {
    log("Circle", {x, y, r}), inner_.Circle(x, y, r);
  }
  void SetFillPattern(const FillPattern& p, std::uint16_t c) override {
    std::vector<long> args(p.begin(), p.end());
    args.push_back(c);
    log("SetFillPattern", args), inner_.SetFillPattern(p, c);
  }
  void PieSlice(std::int16_t x, std::int16_t y, std::uint16_t s, std::uint16_t e, std::uint16_t r) override {
    log("PieSlice", {x, y, s, e, r}), inner_.PieSlice(x, y, s, e, r);
  }
  void SetTextJustify(std::uint16_t h, std::uint16_t v) override {
    log("SetTextJustify", {h, v}), inner_.SetTextJustify(h, v);
  }
  void SetTextStyle(std::uint16_t f, std::uint16_t d, std::uint16_t s) override {
    log("SetTextStyle", {f, d, s}), inner_.SetTextStyle(f, d, s);
  }
  void OutTextXY(std::int16_t x, std::int16_t y, std::string_view t) override {
    calls.push_back({"OutTextXY", {x, y}, std::string(t)});
    inner_.OutTextXY(x, y, t);
  }
  void ClearDevice() override { log("ClearDevice", {}), inner_.ClearDevice(); }
  void CloseGraph() override { log("CloseGraph", {}), inner_.CloseGraph(); }

 private:
  void log(const char* op, std::vector<long> args) { calls.push_back({op, std::move(args), {}}); }
  Graphics& inner_;
};

}  // namespace zirlep3::testing
