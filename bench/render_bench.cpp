// SPDX-License-Identifier: MIT
// The whole pattern drawn into the surface: InitGraph through CloseGraph, as
// the program runs it, with a driver that sends the picture nowhere.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "pattern/test_pattern.h"

namespace zirlep3::bench {
namespace {

void BM_Render(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  NullDriver driver(adapter_for(w, h));
  std::FILE* err = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    // A new device each time, so the surface's allocation and clearing are timed too.
    Device device(driver);
    if (render(device, err) != kExitOk) state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(device.surface().pixels.data());
    benchmark::ClobberMemory();
  }
  std::fclose(err);
  const auto pixels = static_cast<std::int64_t>(w) * h;
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * pixels);
}
ZIRLEP3_BENCH_SIZES(BENCHMARK(BM_Render))->Unit(benchmark::kMicrosecond);

// The figures alone, drawn again into a surface that already exists, so the
// cost of the drawing can be told apart from the first touch of the memory.
void BM_DrawOnly(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  NullDriver driver(adapter_for(w, h));
  Device device(driver);
  std::FILE* err = std::fopen("/dev/null", "w");
  render(device, err);
  std::fclose(err);
  std::int16_t graph_driver = 0, graph_mode = 0;
  device.InitGraph(graph_driver, graph_mode, "");
  device.SetGraphMode(2);
  const FixedClock clock(bench_date());
  for (auto _ : state) {
    DateStrings date;
    DrawTestPattern(device, date, clock);
    benchmark::DoNotOptimize(device.surface().pixels.data());
    benchmark::ClobberMemory();
  }
  const auto pixels = static_cast<std::int64_t>(w) * h;
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * pixels);
}
ZIRLEP3_BENCH_SIZES(BENCHMARK(BM_DrawOnly))->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zirlep3::bench
