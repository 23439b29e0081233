// SPDX-License-Identifier: MIT
// The screen's per-frame work: every palette index of the surface turned into
// a 32-bit pixel of the screen's format, into a pitched buffer the size the
// mode is seen at (640 x 350 is stretched to 640 x 480).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench_support.h"
#include "graphics/palette.h"

#include "drivers/screen/frame.h"
#include "drivers/screen/scaling.h"

namespace zirlep3::bench {
namespace {

using PixelTable = std::array<std::uint32_t, 16>;

void convert(const Surface& s, const ModeInfo& mode, const PixelTable& table, std::vector<std::uint32_t>& frame,
             int& width, int& height) {
  const screen::Size shown = screen::display_size(mode);
  width = shown.width;
  height = shown.height;
  frame.resize(static_cast<std::size_t>(width) * height);
  screen::convert(s, {frame.data(), width * 4, shown, table});
}

void BM_ScreenConvert(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const RenderedPicture picture(w, h);
  const Device& device = picture.device;
  PixelTable table{};
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = 0xFF000000u | (std::uint32_t{kPalette[i].r} << 16) | (std::uint32_t{kPalette[i].g} << 8) |
               kPalette[i].b;
  std::vector<std::uint32_t> frame;
  int out_w = 0, out_h = 0;
  for (auto _ : state) {
    convert(device.surface(), device.mode(), table, frame, out_w, out_h);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  const auto out_pixels = static_cast<std::int64_t>(out_w) * out_h;
  state.SetItemsProcessed(state.iterations() * out_pixels);
  state.SetBytesProcessed(state.iterations() * out_pixels * 4);
  state.SetLabel(std::to_string(out_w) + "x" + std::to_string(out_h));
}
ZIRLEP3_BENCH_SIZES(BENCHMARK(BM_ScreenConvert))->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zirlep3::bench
