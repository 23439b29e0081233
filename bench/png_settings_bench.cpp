// SPDX-License-Identifier: MIT
// The choice of PNG filter and zlib level and strategy, measured on the real
// pattern through the program's own encoder; the program uses only one.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "drivers/png/png_encoder.h"

namespace zirlep3::bench {
namespace {

// Times png::encode_png over a grid of picture size, row filter, zlib level and zlib strategy. The
// two tables pair libpng and zlib constants with printable names; settings() registers each
// combination as positions in those tables, and BM_PngSettings turns the positions back into
// encoder options and a label. The picture is rendered before the timed loop starts, so drawing is
// not measured, and the encoded size is reported beside the time.
struct Named {
  const char* name;
  int value;
};

// With PNG_ALL_FILTERS libpng picks a filter row by row; the other entries each allow a single
// one.
constexpr std::array<Named, 5> kFilters{{{"none", PNG_FILTER_NONE},
                                         {"sub", PNG_FILTER_SUB},
                                         {"up", PNG_FILTER_UP},
                                         {"paeth", PNG_FILTER_PAETH},
                                         {"adaptive", PNG_ALL_FILTERS}}};
constexpr std::array<Named, 4> kStrategies{{{"default", Z_DEFAULT_STRATEGY},
                                            {"filtered", Z_FILTERED},
                                            {"rle", Z_RLE},
                                            {"huffman", Z_HUFFMAN_ONLY}}};

void BM_PngSettings(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const Named filter = kFilters[static_cast<std::size_t>(state.range(2))];
  const int level = static_cast<int>(state.range(3));
  const Named strategy = kStrategies[static_cast<std::size_t>(state.range(4))];
  state.SetLabel(std::string(filter.name) + " level " + std::to_string(level) + " " + strategy.name);

  const RenderedPicture picture(w, h);
  const Surface& surface = picture.device.surface();

  const png::PngOptions options{1, 1, nullptr, {filter.value, level, strategy.value}};
  std::size_t png_bytes = 0;
  for (auto _ : state) {
    DiscardingSink sink;
    if (!png::encode_png(sink, surface, options).empty()) state.SkipWithError("encoding failed");
    // Picture and options stay the same across iterations, so the last size stands for the run.
    png_bytes = sink.count();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w) * h);
  state.counters["png_bytes"] = static_cast<double>(png_bytes);
}

void settings(benchmark::internal::Benchmark* b) {
  // 2 sizes x 5 filters x 5 levels x 4 strategies give 200 runs. The order of the five values must
  // match the state.range() positions read in BM_PngSettings: {640, 480, 3, 6, 2} is paeth, level
  // 6, rle.
  for (const auto& size : {std::array<int, 2>{640, 480}, std::array<int, 2>{3840, 2160}})
    for (int filter = 0; filter < static_cast<int>(kFilters.size()); ++filter)
      for (int level : {0, 1, 3, 6, 9})
        for (int strategy = 0; strategy < static_cast<int>(kStrategies.size()); ++strategy)
          b->Args({size[0], size[1], filter, level, strategy});
  b->ArgNames({"w", "h", "filter", "level", "strategy"});
}
BENCHMARK(BM_PngSettings)->Apply(settings)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zirlep3::bench
