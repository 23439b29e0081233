// SPDX-License-Identifier: MIT
// The PNG encoding of the finished pattern, with the settings the program uses,
// into memory so that no disk is timed.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "drivers/png/png_file.h"

namespace zirlep3::bench {
namespace {

void BM_EncodePng(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const RenderedPicture picture(w, h);
  const Surface& surface = picture.device.surface();
  // Room for the worst case: the packed rows plus zlib's and the chunks' overhead.
  std::vector<char> buffer(static_cast<std::size_t>(w + 2) * h / 2 + (1 << 20));
  const PngOptions options{10000, 10000, nullptr};
  long size = 0;
  for (auto _ : state) {
    std::FILE* out = fmemopen(buffer.data(), buffer.size(), "wb");
    const std::string reason = encode_png(out, surface, options);
    size = std::ftell(out);
    std::fclose(out);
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
