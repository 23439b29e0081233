// The choice of PNG filter and zlib level and strategy, measured on the real
// pattern. It encodes with a local copy of the program's row packing so that
// every combination can be tried; the program itself uses only one.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <string>
#include <vector>

#include "bench_support.h"
#include "graphics/palette.h"

namespace zirlep3::bench {
namespace {

struct Named {
  const char* name;
  int value;
};

constexpr std::array<Named, 5> kFilters{{{"none", PNG_FILTER_NONE},
                                         {"sub", PNG_FILTER_SUB},
                                         {"up", PNG_FILTER_UP},
                                         {"paeth", PNG_FILTER_PAETH},
                                         {"adaptive", PNG_ALL_FILTERS}}};
constexpr std::array<Named, 4> kStrategies{{{"default", Z_DEFAULT_STRATEGY},
                                            {"filtered", Z_FILTERED},
                                            {"rle", Z_RLE},
                                            {"huffman", Z_HUFFMAN_ONLY}}};

struct Sink {
  std::vector<unsigned char> bytes;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}
void on_flush(png_structp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool encode_with(png_structp png, png_infop info, const Surface& s, int filter, int level, int strategy,
                 png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colors[16];
  for (std::size_t i = 0; i < kPalette.size(); ++i) colors[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  png_set_PLTE(png, info, colors, 16);
  png_set_pHYs(png, info, 10000, 10000, PNG_RESOLUTION_UNKNOWN);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
  png_set_compression_level(png, level);
  png_set_compression_strategy(png, strategy);
  png_write_info(png, info);
  const std::size_t packed = (static_cast<std::size_t>(s.width) + 1) / 2;
  for (int y = 0; y < s.height; ++y) {
    const std::uint8_t* src = s.row(y);
    const std::size_t pairs = static_cast<std::size_t>(s.width) / 2;
    for (std::size_t i = 0; i < pairs; ++i)
      row[i] = static_cast<png_byte>((src[2 * i] << 4) | (src[2 * i + 1] & 0x0F));
    if (pairs < packed) row[pairs] = static_cast<png_byte>(src[2 * pairs] << 4);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

void BM_PngSettings(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const Named filter = kFilters[static_cast<std::size_t>(state.range(2))];
  const int level = static_cast<int>(state.range(3));
  const Named strategy = kStrategies[static_cast<std::size_t>(state.range(4))];
  state.SetLabel(std::string(filter.name) + " level " + std::to_string(level) + " " + strategy.name);

  NullDriver driver(adapter_for(w, h));
  Device device(driver);
  std::FILE* err = std::fopen("/dev/null", "w");
  render(device, err);
  std::fclose(err);
  const Surface& surface = device.surface();

  Sink sink;
  sink.bytes.reserve(static_cast<std::size_t>(w + 2) * h / 2 + (1 << 20));
  std::vector<png_byte> row((static_cast<std::size_t>(w) + 1) / 2);
  for (auto _ : state) {
    sink.bytes.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &sink, on_write, on_flush);
    const bool ok = encode_with(png, info, surface, filter.value, level, strategy.value, row.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) state.SkipWithError("encoding failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w) * h);
  state.counters["png_bytes"] = static_cast<double>(sink.bytes.size());
}

void settings(benchmark::internal::Benchmark* b) {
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
