// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>

#include "date/date_line.h"
#include "graphics/device.h"
#include "graphics/driver.h"
#include "graphics/modes.h"
#include "graphics/surface.h"
#include "run/run_sequence.h"

namespace zirlep3::bench {

// The sizes the benchmarks are run at: the two adapters and three screens.
#define ZIRLEP3_BENCH_SIZES(b)                                                                   \
  b->Args({640, 350})->Args({640, 480})->Args({1920, 1080})->Args({3840, 2160})->Args({7680, 4320}) \
      ->ArgNames({"w", "h"})

// A driver that sends the picture nowhere, so a benchmark times the drawing alone.
class NullDriver final : public Driver {
 public:
  explicit NullDriver(AdapterInfo adapter) : adapter_(std::move(adapter)) {}
  std::int16_t detect(AdapterInfo& adapter) override {
    adapter = adapter_;
    return 0;
  }
  std::int16_t attach(Surface&, const ModeInfo&) override { return grOk; }
  void show() override {}
  void release() override {}

 private:
  AdapterInfo adapter_;
};

// 640 x 350 is the EGA adapter, whose pixels are not square, and 640 x 480 the
// VGA; other sizes are asked for as --size asks for them.
inline AdapterInfo adapter_for(int width, int height) {
  if (width == 640 && height == 350) return zirlep3::adapter_for(AdapterChoice::ega());
  if (width == 640 && height == 480) return zirlep3::adapter_for(AdapterChoice::vga());
  return zirlep3::adapter_for(AdapterChoice::sized(width, height));
}

inline CalendarDate bench_date() { return CalendarDate{1991, 3, 5}; }

// The whole run of the program into a surface, as --output does it but without the file.
inline int render(Device& device, std::FILE* err) {
  const FixedClock clock(bench_date());
  DateStrings date;
  return run_sequence(device, nullptr, date, clock, err);
}

// A device holding the finished picture at that size.
struct RenderedPicture {
  explicit RenderedPicture(int width, int height) : driver(adapter_for(width, height)), device(driver) {
    std::FILE* err = std::fopen("/dev/null", "w");
    render(device, err);
    std::fclose(err);
  }
  RenderedPicture(const RenderedPicture&) = delete;
  RenderedPicture& operator=(const RenderedPicture&) = delete;
  NullDriver driver;
  Device device;
};

}  // namespace zirlep3::bench
