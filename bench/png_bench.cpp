// SPDX-License-Identifier: MIT
// The PNG encoding of the finished pattern, with the settings the program uses,
// into a sink that counts the bytes and keeps none, so that no disk is timed.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drivers/png/png_encoder.h"

namespace zirlep3::bench {
namespace {

void BM_EncodePng(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const RenderedPicture picture(w, h);
  const Surface& surface = picture.device.surface();
  const png::PngOptions options{10000, 10000, nullptr};
  std::size_t size = 0;
  for (auto _ : state) {
    DiscardingSink sink;
    const std::string reason = png::encode_png(sink, surface, options);
    size = sink.count();
    if (!reason.empty()) state.SkipWithError(reason.c_str());
    benchmark::ClobberMemory();
  }
  const auto pixels = static_cast<std::int64_t>(w) * h;
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * pixels);
  state.counters["png_bytes"] = static_cast<double>(size);
}
ZIRLEP3_BENCH_SIZES(BENCHMARK(BM_EncodePng))->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zirlep3::bench
