// SPDX-License-Identifier: MIT
#include "drivers/screen/frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "drivers/screen/scaling.h"

namespace zirlep3::screen {

namespace {

// The picture as read-only rows, whoever owns it.
struct Source {
  const std::uint8_t* pixels;
  int width;
  int height;
  // Rows lie exactly width bytes apart with no padding; y is widened before the multiplication so
  // the offset is not worked out in int.
  const std::uint8_t* row(int y) const { return pixels + static_cast<std::size_t>(y) * width; }
};

// The surface pixels behind each output column: [first[x], end[x]).
struct Columns {
  std::vector<int> first, end;
};

// Looks up each output column's span once per frame, so the row loops in convert_shrunk need no
// source_span call per pixel. Both vectors are indexed by output column.
Columns columns_for(int count, int shown) {
  Columns c;
  c.first.resize(static_cast<std::size_t>(shown));
  c.end.resize(static_cast<std::size_t>(shown));
  for (int x = 0; x < shown; ++x) {
    const Span span = source_span(x, count, shown);
    c.first[static_cast<std::size_t>(x)] = span.first;
    c.end[static_cast<std::size_t>(x)] = span.end;
  }
  return c;
}

// The frame of a picture that is stretched or kept along both sides: every
// output pixel shows one surface pixel.
void convert_sampled(const Source& surface, const PixelTable& table, int width, int height, Span rows,
                     std::uint8_t* out, int pitch) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
  // Columns are resampled only when the width changes.
  std::vector<int> columns;
  // When the widths match, columns stays empty, and the row loop takes that as the sign to read
  // the source pixels straight across.
  if (width != surface.width) {
    columns.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) columns[static_cast<std::size_t>(x)] = source_index(x, surface.width, width);
  }
  // No source row is -1, so the first row wanted is converted in full. That matters when the span
  // starts midway down the frame: the buffer holds no row above it to copy.
  int previous = -1;
  for (int y = rows.first; y < rows.end; ++y) {
    // The buffer begins at rows.first, not at frame row 0: with rows {100, 120}, frame row 103
    // goes to the fourth row of out.
    auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y - rows.first) * pitch);
    const int from = source_index(y, surface.height, height);
    if (from == previous) {
      // A stretched row repeats the one above it.
      std::memcpy(dst, reinterpret_cast<std::uint8_t*>(dst) - pitch, row_bytes);
      continue;
    }
    const std::uint8_t* src = surface.row(from);
    if (columns.empty()) {
      // The mask keeps the index inside the table's 16 entries whatever the byte holds: 0x1F reads
      // entry 15.
      for (int x = 0; x < width; ++x) dst[x] = table[src[x] & 15u];
    } else {
      for (int x = 0; x < width; ++x) dst[x] = table[src[columns[static_cast<std::size_t>(x)]] & 15u];
    }
    previous = from;
  }
}

// The frame of a picture shrunk along at least one side: every output pixel
// shows the lightest of the surface pixels it covers. Each surface pixel is
// read once; a stretched side reads its rows or columns again.
void convert_shrunk(const Source& surface, const PixelTable& table, int width, int height, Span wanted,
                    std::uint8_t* out, int pitch) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
  PixelTable by_rank{};
  // Turns the ranking round, from rank to output pixel value. The ranks are all different, so each
  // entry is filled once, and the loops below can compare plain ranks and look up a colour only at
  // the end.
  for (std::size_t i = 0; i < kShrinkRank.size(); ++i) by_rank[kShrinkRank[i]] = table[i];
  const Columns columns = columns_for(surface.width, width);
  std::vector<std::uint8_t> best(static_cast<std::size_t>(width));
  Span previous{-1, -1};
  for (int y = wanted.first; y < wanted.end; ++y) {
    auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y - wanted.first) * pitch);
    const Span rows = source_span(y, surface.height, height);
    if (rows == previous) {
      std::memcpy(dst, reinterpret_cast<std::uint8_t*>(dst) - pitch, row_bytes);
      continue;
    }
    // Rank 0 is black, the darkest, so any pixel covered can only raise it. Without the reset,
    // light pixels of the previous output row would show through.
    std::fill(best.begin(), best.end(), std::uint8_t{0});
    for (int r = rows.first; r < rows.end; ++r) {
      const std::uint8_t* src = surface.row(r);
      for (std::size_t x = 0; x < best.size(); ++x) {
        std::uint8_t lightest = best[x];
        for (int c = columns.first[x]; c < columns.end[x]; ++c)
          lightest = std::max(lightest, kShrinkRank[src[c] & 15u]);
        best[x] = lightest;
      }
    }
    // Ranks become pixels only once every surface row of the span has been merged into best.
    for (std::size_t x = 0; x < best.size(); ++x) dst[x] = by_rank[best[x]];
    previous = rows;
  }
}

}  // namespace

namespace {

void convert_source(const Source& source, const Target& target, Span rows) {
  const int width = target.size.width, height = target.size.height;
  if (!source.pixels || source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return;
  // Clamping also moves where the buffer is taken to start: rows {-2, 5} of a frame 3 high become
  // {0, 3}, and the target's first row then holds frame row 0.
  rows = {std::max(rows.first, 0), std::min(rows.end, height)};
  if (rows.first >= rows.end) return;
  auto* out = static_cast<std::uint8_t*>(target.pixels);
  // One shrunk side is enough to need the lightest-pixel rule, even if the other side is
  // stretched.
  if (width < source.width || height < source.height)
    convert_shrunk(source, target.format, width, height, rows, out, target.pitch);
  else
    convert_sampled(source, target.format, width, height, rows, out, target.pitch);
}

}  // namespace

void convert(const PixelView& surface, const Target& target) {
  convert_source({surface.pixels, surface.width, surface.height}, target, {0, target.size.height});
}

void convert(const Surface& surface, const Target& target) {
  convert_source({surface.pixels.data(), surface.width, surface.height}, target, {0, target.size.height});
}

void convert(const PixelView& surface, const Target& target, Span rows) {
  convert_source({surface.pixels, surface.width, surface.height}, target, rows);
}

// The place must lie inside the frame, since a negative margin would turn into a huge byte count.
// For a frame 640 wide and a place at x 80, 480 wide, left and right are 320 bytes each, and the
// right part starts at byte 2240 of 2560.
void clear_around(std::uint8_t* pixels, int pitch, Size size, const Rect& place) {
  const auto row = [&](int y) { return pixels + static_cast<std::ptrdiff_t>(y) * pitch; };
  const auto width_bytes = static_cast<std::size_t>(size.width) * 4;
  for (int y = 0; y < place.y; ++y) std::memset(row(y), 0, width_bytes);
  for (int y = place.y + place.height; y < size.height; ++y) std::memset(row(y), 0, width_bytes);
  const auto left = static_cast<std::size_t>(place.x) * 4;
  const auto right = static_cast<std::size_t>(size.width - place.x - place.width) * 4;
  for (int y = place.y; y < place.y + place.height; ++y) {
    if (left) std::memset(row(y), 0, left);
    if (right) std::memset(row(y) + left + static_cast<std::size_t>(place.width) * 4, 0, right);
  }
}

Span rows_showing(Span changed, int count, int shown) {
  Span rows{0, 0};
  for (int y = 0; y < shown; ++y) {
    const Span from = source_span(y, count, shown);
    // Both spans are half-open, so touching is not overlapping: an output row showing [2, 4) is
    // skipped for a change of [4, 6) but counted for [3, 5).
    if (from.first >= changed.end || from.end <= changed.first) continue;
    // Only the first hit finds the span empty and sets its start; later hits just move the end, so
    // the result is one unbroken run.
    if (rows.first == rows.end) rows.first = y;
    rows.end = y + 1;
  }
  return rows;
}

}  // namespace zirlep3::screen
