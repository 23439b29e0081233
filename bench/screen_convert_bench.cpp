// The screen's per-frame work: every palette index of the surface turned into
// a 32-bit pixel of the screen's format, row by row into a pitched buffer.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "graphics/palette.h"

namespace zirlep3::bench {
namespace {

// FIXME: a local copy of the conversion, because the screen driver's own is not
// in the tree yet; switch to it once it is.
void convert_frame(const Surface& s, const std::array<std::uint32_t, 16>& lut, std::uint32_t* out,
                   std::size_t pitch_pixels) {
  for (int y = 0; y < s.height; ++y) {
    const std::uint8_t* src = s.row(y);
    std::uint32_t* dst = out + static_cast<std::size_t>(y) * pitch_pixels;
    for (int x = 0; x < s.width; ++x) dst[x] = lut[src[x] & 0x0F];
  }
}

void BM_ScreenConvert(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  NullDriver driver(adapter_for(w, h));
  Device device(driver);
  std::FILE* err = std::fopen("/dev/null", "w");
  render(device, err);
  std::fclose(err);
  std::array<std::uint32_t, 16> lut{};
  for (std::size_t i = 0; i < lut.size(); ++i)
    lut[i] = 0xFF000000u | (std::uint32_t{kPalette[i].r} << 16) | (std::uint32_t{kPalette[i].g} << 8) |
             kPalette[i].b;
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(w) * h);
  for (auto _ : state) {
    convert_frame(device.surface(), lut, frame.data(), static_cast<std::size_t>(w));
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  const auto pixels = static_cast<std::int64_t>(w) * h;
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * pixels * 4);
}
ZIRLEP3_BENCH_SIZES(BENCHMARK(BM_ScreenConvert))->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zirlep3::bench
