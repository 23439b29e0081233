// SPDX-License-Identifier: MIT
#include "device_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "byte_reader.h"
#include "graphics/device.h"
#include "drivers/png/png_encoder.h"

// How the bytes are read, front to back (every read past the end is zero):
//   flags        u8   bit 0: encode the picture as a PNG each time graphics close
//   adapter      u8   % 4: VGA, EGA, one sized mode, or one to three modes of any
//                     number, size (1 to 512 a side) and aspect
//   then up to kMaxOps operations, each an opcode byte and its arguments.

namespace zirlep3::fuzz {
namespace {

constexpr int kMaxModeSide = 512;
constexpr int kMaxOps = 128;
constexpr int kColors = 16;

int read_side(ByteReader& in) { return 1 + in.u16() % kMaxModeSide; }

AdapterInfo read_adapter(ByteReader& in) {
  switch (in.u8() % 4) {
    case 0:
      return vga_adapter();
    case 1:
      return ega_adapter();
    case 2: {
      const int width = read_side(in);
      return sized_adapter(width, read_side(in));
    }
    default: {
      AdapterInfo adapter{kVgaDriver, "fuzz", {}, 0};
      const int count = 1 + in.u8() % 3;
      for (int i = 0; i < count; ++i) {
        // Braced initialisers are evaluated left to right, so the reads keep their order.
        adapter.modes.push_back(ModeInfo{in.i16(), read_side(in), read_side(in), in.u16(), kColors});
      }
      adapter.default_mode = adapter.modes[in.u8() % count].number;
      return adapter;
    }
  }
}

// Every pixel must be a palette index, or the image driver would write garbage.
// Read eight pixels a word: this runs on every release and is most of the cost
// of an input otherwise.
bool pixels_are_indices(const Surface& s) {
  static_assert(kColors == 16, "the mask below keeps the four high bits of each pixel");
  std::uint64_t seen = 0;
  const std::size_t n = s.pixels.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.pixels.data() + i, sizeof word);
    seen |= word;
  }
  for (; i < n; ++i) seen |= s.pixels[i];
  return (seen & 0xF0F0F0F0F0F0F0F0ull) == 0;
}

// A driver that checks what the device hands it, and optionally encodes the
// picture the way the image driver does, into /dev/null.
class FuzzDriver final : public Driver {
 public:
  FuzzDriver(AdapterInfo adapter, ByteReader& in, bool encode, std::string& problem)
      : adapter_(std::move(adapter)), in_(in), encode_(encode), problem_(problem) {}

  std::int16_t detect(AdapterInfo& adapter) override {
    // Now and then the machine has nothing to draw on.
    if (in_.u8() == 0xFF) return grNotDetected;
    adapter = adapter_;
    return grOk;
  }

  std::int16_t attach(Surface& surface, const ModeInfo& mode) override {
    if (surface.width != mode.width || surface.height != mode.height ||
        surface.pixels.size() != static_cast<std::size_t>(mode.width) * mode.height)
      note("the attached surface does not have the mode's size");
    surface_ = &surface;
    mode_ = mode;
    return grOk;
  }

  void show() override {
    if (!surface_) note("show() without an attached surface");
  }

  void release() override {
    if (!surface_) return note("release() without an attached surface");
    if (!pixels_are_indices(*surface_)) note("a pixel is not a palette index at release()");
    if (encode_) {
      DiscardingSink sink;
      const std::string error = png::encode_png(sink, *surface_, png::PngOptions{10000, mode_.aspect, nullptr});
      if (!error.empty()) note("png::encode_png failed: " + error);
    }
    surface_ = nullptr;
  }

 private:
  void note(const std::string& what) {
    if (problem_.empty()) problem_ = what;
  }

  AdapterInfo adapter_;
  ByteReader& in_;
  bool encode_;
  std::string& problem_;
  Surface* surface_ = nullptr;
  ModeInfo mode_{};
};

bool is_result_code(std::int16_t r) {
  return r == grOk || r == grNotDetected || r == grError || r == grInvalidMode || r == grNoInitGraph;
}

// Plays one operation; returns what broke, if anything.
std::string play(std::uint8_t opcode, ByteReader& in, Device& d) {
  switch (opcode % 17) {
    case 0: {
      std::int16_t graph_driver = (in.u8() & 1) ? in.i16() : Detect;
      std::int16_t graph_mode = in.i16();
      const std::string_view path = in.bytes(in.u8() % 16);
      d.InitGraph(graph_driver, graph_mode, path);
      if (graph_driver >= 0) {
        if (!d.is_open()) return "InitGraph gave a driver but left graphics closed";
        if (graph_driver != d.adapter().driver || graph_mode != d.adapter().default_mode)
          return "InitGraph did not give back the adapter's driver and default mode";
      } else if (!is_result_code(graph_driver)) {
        return "InitGraph gave back an unknown error code";
      }
      return {};
    }
    case 1: {
      const std::int16_t r = d.GraphResult();
      if (!is_result_code(r)) return "GraphResult gave an unknown code";
      if (d.GraphResult() != grOk) return "GraphResult did not reset the result";
      return {};
    }
    case 2:
      d.SetGraphMode(in.i16());
      return {};
    case 3:
      d.SetBkColor(in.u16());
      return {};
    case 4:
      if (d.is_open() && (d.GetMaxX() != d.surface().width - 1 || d.GetMaxY() != d.surface().height - 1))
        return "GetMaxX/GetMaxY do not match the surface";
      return {};
    case 5:
      d.SetColor(in.u16());
      return {};
    case 6: {
      const std::int16_t x = in.i16();
      d.MoveTo(x, in.i16());
      return {};
    }
    case 7: {
      const std::int16_t x = in.i16();
      d.LineTo(x, in.i16());
      if (d.state().cp_x != x) return "LineTo did not move the current position";
      return {};
    }
    case 8: {
      const std::int16_t x1 = in.i16(), y1 = in.i16(), x2 = in.i16(), y2 = in.i16();
      d.Rectangle(x1, y1, x2, y2);
      return {};
    }
    case 9: {
      const std::int16_t x = in.i16(), y = in.i16();
      d.Circle(x, y, in.u16());
      return {};
    }
    case 10: {
      // Rows past the end of the input stay zero, as any read there would give.
      // The copy is bounded by the pattern itself, not by what the reader
      // promises to return.
      FillPattern pattern{};
      const std::string_view rows = in.bytes(pattern.size());
      std::memcpy(pattern.data(), rows.data(), std::min(rows.size(), pattern.size()));
      d.SetFillPattern(pattern, in.u16());
      return {};
    }
    case 11: {
      const std::int16_t x = in.i16(), y = in.i16();
      const std::uint16_t start = in.u16(), end = in.u16();
      d.PieSlice(x, y, start, end, in.u16());
      return {};
    }
    case 12: {
      const std::uint16_t horiz = in.u16();
      d.SetTextJustify(horiz, in.u16());
      return {};
    }
    case 13: {
      const std::uint16_t font = in.u16(), direction = in.u16();
      d.SetTextStyle(font, direction, in.u16());
      return {};
    }
    case 14: {
      const std::int16_t x = in.i16(), y = in.i16();
      d.OutTextXY(x, y, in.bytes(in.u8()));
      return {};
    }
    case 15:
      d.ClearDevice();
      return {};
    default:
      d.CloseGraph();
      if (d.is_open()) return "CloseGraph left graphics open";
      return {};
  }
}

// What must hold between any two operations.
std::string check_state(const Device& d) {
  const DrawState& s = d.state();
  if (s.bk_color >= kColors) return "the background colour left the palette";
  if (s.fill_color >= kColors) return "the fill colour left the palette";
  if (s.text_horiz > RightText || s.text_vert > TopText) return "the text justification is out of range";
  if (s.char_size == 0) return "the character size is zero";
  if (d.is_open()) {
    const Surface& surface = d.surface();
    if (surface.width != d.mode().width || surface.height != d.mode().height ||
        surface.pixels.size() != static_cast<std::size_t>(surface.width) * surface.height)
      return "the surface does not have the mode's size";
  }
  return {};
}

}  // namespace

std::string run_device_ops(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  std::string problem, driver_problem;
  const bool encode = in.u8() & 1;
  FuzzDriver driver(read_adapter(in), in, encode, driver_problem);
  Device device(driver);
  // Closed graphics draw nothing, so the surface must come through a closed
  // stretch unchanged. It is compared once a stretch, when InitGraph may end
  // it, rather than once an operation, to keep the fuzzer fast on large modes.
  // Graphics start closed.
  Surface::Pixels at_close = device.surface().pixels;
  bool closed = true;
  auto check_closed_stretch = [&](int op) {
    if (closed && device.surface().pixels != at_close)
      problem = "an operation before " + std::to_string(op) + " drew while graphics were closed";
  };
  int op = 0;
  for (; op < kMaxOps && !in.empty() && problem.empty(); ++op) {
    const std::uint8_t opcode = in.u8();
    if (opcode % 17 == 0) check_closed_stretch(op);
    if (!problem.empty()) break;
    problem = play(opcode, in, device);
    if (problem.empty()) problem = driver_problem;
    if (problem.empty()) problem = check_state(device);
    if (!problem.empty()) {
      problem = "operation " + std::to_string(op) + " (opcode " + std::to_string(opcode % 17) + "): " + problem;
    } else if (!device.is_open() && !closed) {
      at_close = device.surface().pixels;
      closed = true;
    }
    closed = closed && !device.is_open();
  }
  if (problem.empty()) check_closed_stretch(op);
  if (problem.empty() && !pixels_are_indices(device.surface())) problem = "a pixel is not a palette index";
  return problem;
}

}  // namespace zirlep3::fuzz
