// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "graphics/device.h"
#include "graphics/driver.h"
#include "graphics/graphics.h"
#include "graphics/modes.h"
#include "graphics/surface.h"

namespace zirlep3::testing {

// A driver that shows nothing: it hands out the adapter it was given and
// counts what the device tells it, so tests can draw on any mode they like.
class FakeDriver final : public Driver {
 public:
  explicit FakeDriver(AdapterInfo adapter, std::int16_t detect_result = grOk)
      : adapter_(std::move(adapter)), detect_result_(detect_result) {}

  std::int16_t detect(AdapterInfo& adapter) override {
    if (detect_result_ == grOk) adapter = adapter_;
    return detect_result_;
  }
  std::int16_t attach(Surface& surface, const ModeInfo& mode) override {
    attached_modes.push_back(mode.number);
    // The mode entry numbered `refused_attach` (from 1), if any, is refused.
    if (static_cast<int>(attached_modes.size()) == refused_attach) return grError;
    attached = &surface;
    return grOk;
  }
  void show() override { ++shows; }
  void release() override {
    ++releases;
    attached = nullptr;
  }

  int refused_attach = 0;
  Surface* attached = nullptr;
  std::vector<std::int16_t> attached_modes;
  int shows = 0;
  int releases = 0;

 private:
  AdapterInfo adapter_;
  std::int16_t detect_result_;
};

// One mode of a made-up adapter; odd sizes and a non-square aspect expose
// off-by-one and rounding mistakes that the real modes hide.
inline ModeInfo make_mode(std::int16_t number, int width, int height, std::uint16_t aspect = 10000,
                          int colors = 16) {
  return ModeInfo{number, width, height, aspect, colors};
}

// An adapter with the given modes; the first one is its default.
inline AdapterInfo make_adapter(std::vector<ModeInfo> modes, std::int16_t driver = kVgaDriver) {
  const std::int16_t first = modes.empty() ? std::int16_t{0} : modes.front().number;
  return AdapterInfo{driver, "FAKE", std::move(modes), first};
}

// Small odd-sized modes: 0 is 13 x 9 with square pixels, 1 is 37 x 23 with
// the aspect of the 640 x 350 mode.
inline AdapterInfo odd_adapter() {
  return make_adapter({make_mode(0, 13, 9), make_mode(1, 37, 23, 7291)});
}

// A device opened on a fake driver, in the adapter's default mode, with the
// result code of the opening already read. The driver outlives the device
// because it is declared first.
struct FakeDevice {
  explicit FakeDevice(AdapterInfo adapter) : driver(std::move(adapter)), device(driver) {
    std::int16_t graph_driver = Detect, graph_mode = 0;
    device.InitGraph(graph_driver, graph_mode, "");
    device.GraphResult();
  }
  // A device whose only mode is width x height with the given aspect.
  FakeDevice(int width, int height, std::uint16_t aspect = 10000)
      : FakeDevice(make_adapter({make_mode(2, width, height, aspect)})) {}

  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  const Surface& surface() const { return device.surface(); }

  FakeDriver driver;
  Device device;
};

// The picture as rows of characters: palette index 0 is '.', 15 is '#', and
// the others are hexadecimal digits, so a test can state it as ASCII art.
inline std::string to_ascii(const Surface& s) {
  std::string out;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const int v = s.at(x, y);
      out += v == 0 ? '.' : v == 15 ? '#' : "0123456789ABCDEF"[v];
    }
    out += '\n';
  }
  return out;
}

// Joins rows of ASCII art into the form to_ascii gives.
inline std::string ascii(std::initializer_list<const char*> rows) {
  std::string out;
  for (const char* r : rows) (out += r) += '\n';
  return out;
}

// The w x h area of `s` whose top-left pixel is (x0, y0).
inline Surface crop(const Surface& s, int x0, int y0, int w, int h) {
  Surface out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.row(y)[x] = s.at(x0 + x, y0 + y);
  return out;
}

}  // namespace zirlep3::testing
