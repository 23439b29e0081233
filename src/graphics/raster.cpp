// SPDX-License-Identifier: MIT
#include "graphics/raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace zirlep3 {

// Pixel rules, relied on by every figure below:
// - A pixel is addressed by its integer coordinates; the true curve or line
//   passes through pixel centres at whole coordinates.
// - "Nearest" means rounding half away from the start of a line, and half
//   outwards for an ellipse: the outline pixel of a column is
//   floor(Y + 1/2) where Y is the true height of the curve over that column.
// - Curves are computed in exact integers (128-bit where products of four
//   16-bit values occur), so no radius suffers from floating-point drift.

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
__extension__ using u128 = unsigned __int128;
__extension__ using i128 = __int128;

// floor(sqrt(num / den)), den > 0: the largest v with v * v * den <= num.
// A floating-point estimate is corrected in exact integers, so no integer
// division is needed and no rounding of the estimate can show.
i64 isqrt_ratio(u128 num, u128 den) {
  u64 v = static_cast<u64>(std::sqrt(static_cast<double>(num) / static_cast<double>(den)));
  while (v > 0 && static_cast<u128>(v) * v * den > num) --v;
  while (static_cast<u128>(v + 1) * (v + 1) * den <= num) ++v;
  return static_cast<i64>(v);
}

// The same root for one fixed den and a num that changes little from call to
// call, as along an outline: stepping from the last answer is cheaper still.
// Each answer is checked on both sides, so a guess only costs time; a root
// that moved far is computed afresh. For radii below 2^31, as everywhere here,
// den and v * v fit in 64 bits.
struct NearbyRoot {
  u64 den;
  u64 v = 0;  // the guess for the first call
  bool known = true;

  i64 at(u128 num) {
    for (int step = 0; known && step < 8; ++step) {
      if (static_cast<u128>(v * v) * den > num)
        --v;  // v is above 0 here, since 0 * 0 * den <= num.
      else if (static_cast<u128>((v + 1) * (v + 1)) * den <= num)
        ++v;
      else
        return static_cast<i64>(v);
    }
    v = static_cast<u64>(isqrt_ratio(num, den));
    known = true;
    return static_cast<i64>(v);
  }
};

// The discrete ellipse, mirrored in four quadrants. The outline is made of
// column points (one per column, where the curve is flatter than 45 degrees)
// and row points (one per row, where it is steeper), so it is closed and each
// pixel is the nearest to the true curve along its column or its row.
struct Ellipse {
  i64 a;   // horizontal radius
  i64 b;   // vertical radius
  i64 xt;  // last column of the flat part
  i64 yt;  // last row of the steep part

  // Roots along the columns, along the rows and of the disc's flat part,
  // each first guessed where a walk usually starts: on an axis.
  mutable NearbyRoot column_root, row_root, flat_root;

  Ellipse(i64 rx, i64 ry)
      : a(rx),
        b(ry),
        column_root{static_cast<u64>(rx) * static_cast<u64>(rx), 2 * static_cast<u64>(ry)},
        row_root{static_cast<u64>(ry) * static_cast<u64>(ry), 2 * static_cast<u64>(rx)},
        flat_root{4 * static_cast<u64>(ry) * static_cast<u64>(ry), static_cast<u64>(rx)} {
    const u128 a2 = static_cast<u128>(a) * a, b2 = static_cast<u128>(b) * b;
    xt = (a == 0 && b == 0) ? 0 : isqrt_ratio(a2 * a2, a2 + b2);
    yt = (a == 0 && b == 0) ? 0 : isqrt_ratio(b2 * b2, a2 + b2);
    // The two parts end on either side of the 45-degree point, where their
    // last pixels need not touch (radius 7 leaves a gap). So the flat part
    // goes on to the column before the steep part's last pixel, and the steep
    // part to the row before the flat part's last pixel.
    const i64 flat_end = xt, steep_end = yt;
    xt = std::max(flat_end, row_x(steep_end) - 1);
    yt = std::max(steep_end, column_y(flat_end) - 1);
  }

  // Height of the outline over column x, 0 <= x <= a.
  i64 column_y(i64 x) const {
    if (a == 0) return b;
    const u64 a2 = static_cast<u64>(a) * static_cast<u64>(a), x2 = static_cast<u64>(x) * static_cast<u64>(x);
    const u128 t = static_cast<u128>(4 * static_cast<u64>(b) * static_cast<u64>(b)) * (a2 - x2);
    return (column_root.at(t) + 1) / 2;
  }

  // Half-width of the outline in row y, 0 <= y <= b.
  i64 row_x(i64 y) const {
    if (b == 0) return a;
    const u64 b2 = static_cast<u64>(b) * static_cast<u64>(b), y2 = static_cast<u64>(y) * static_cast<u64>(y);
    const u128 t = static_cast<u128>(4 * static_cast<u64>(a) * static_cast<u64>(a)) * (b2 - y2);
    return (row_root.at(t) + 1) / 2;
  }

  // Half-width of the filled disc in row k, 0 <= k <= b: out to the outermost
  // outline pixel of that row, so a fill drawn before its outline meets it.
  i64 disc_half_width(i64 k) const {
    i64 w = -1;
    if (k <= yt) w = row_x(k);
    if (k == 0) return std::max(w, a);
    if (b > 0) {
      // Largest x whose column point lies at k or above.
      const u64 b4 = flat_root.den;
      const u64 odd = static_cast<u64>(2 * k - 1) * static_cast<u64>(2 * k - 1);
      if (odd <= b4) {
        const i64 wc = flat_root.at(static_cast<u128>(static_cast<u64>(a) * static_cast<u64>(a)) * (b4 - odd));
        w = std::max(w, std::min(xt, wc));
      }
    }
    return w;
  }
};

// Values of v in [0, limit] for which centre + v or centre - v lies in [0, size).
struct MirrorRange {
  i64 lo, hi;
};
MirrorRange visible_offsets(i64 centre, i64 size, i64 limit) {
  i64 lo = std::numeric_limits<i64>::max(), hi = -1;
  auto add = [&](i64 from, i64 to) {
    from = std::max(from, i64{0});
    to = std::min(to, limit);
    if (from <= to) {
      lo = std::min(lo, from);
      hi = std::max(hi, to);
    }
  };
  add(-centre, size - 1 - centre);  // centre + v on the surface
  add(centre - (size - 1), centre);  // centre - v on the surface
  return {lo, hi};
}

// The pixels a figure may reach, both ends included: the surface, or less.
struct Clip {
  i64 x0, x1, y0, y1;
};
Clip surface_clip(const Surface& s) { return {0, s.width - i64{1}, 0, s.height - i64{1}}; }

// floor(sqrt(k * (m * m - i * i) / den)) for i = i0, i0 + 1, ... up to m, the
// roots of Ellipse::column_y and row_x along a walk. From one i to the next
// the radicand falls by k * (2i + 1) and the root with it, so each root
// follows from the last by additions alone: rem is the radicand less
// v * v * den, kept in [0, (2v + 1) * den). Only the first root is computed.
// For radii below kSteppedRadius, rem (below (4b + 1) * a * a) and the step
// (below 4 * b * b * (2a + 1)) fit in 64 bits.
constexpr i64 kSteppedRadius = i64{1} << 16;

class FallingRoot {
 public:
  // root0 is the root at i = 0, which a walk from the axis starts with.
  FallingRoot(i64 k, i64 m, i64 den, i64 i0, i64 root0) : den_(den), step_(k * (2 * i0 + 1)), grow_(2 * k) {
    const u128 radicand = static_cast<u128>(k) * static_cast<u128>(m * m - i0 * i0);
    v_ = i0 == 0 ? root0 : isqrt_ratio(radicand, static_cast<u128>(den));
    rem_ = static_cast<i64>(radicand - static_cast<u128>(v_) * static_cast<u128>(v_) * static_cast<u128>(den));
  }

  i64 value() const { return v_; }

  // To the next i, which is at most m.
  void next() {
    rem_ -= step_;
    step_ += grow_;
    // The radicand is not negative, so v is above 0 while rem is.
    while (rem_ < 0) rem_ += (2 * v_-- - 1) * den_;
  }

 private:
  i64 den_, step_, grow_;
  i64 v_ = 0, rem_ = 0;
};

// Calls fn(dx, dy) for every outline pixel that may be on the surface, as an
// offset from the centre with dy growing downwards. Pixels on an axis may come
// twice; writers here are idempotent. The columns and rows are walked in
// order, so below kSteppedRadius their heights and widths come from a
// FallingRoot each: the values of Ellipse::column_y and row_x, computed one at
// a time above it and by their other callers.
template <typename Fn>
void walk_outline(const Clip& clip, i64 cx, i64 cy, const Ellipse& e, Fn&& fn) {
  const MirrorRange cols = visible_offsets(cx - clip.x0, clip.x1 - clip.x0 + 1, std::min(e.xt, e.a));
  const MirrorRange rows = visible_offsets(cy - clip.y0, clip.y1 - clip.y0 + 1, std::min(e.yt, e.b));
  if (e.a >= kSteppedRadius || e.b >= kSteppedRadius) {
    for (i64 x = cols.lo; x <= cols.hi; ++x) {
      const i64 y = e.column_y(x);
      fn(x, y), fn(-x, y), fn(x, -y), fn(-x, -y);
    }
    for (i64 y = rows.lo; y <= rows.hi; ++y) {
      const i64 x = e.row_x(y);
      fn(x, y), fn(-x, y), fn(x, -y), fn(-x, -y);
    }
    return;
  }
  if (cols.lo <= cols.hi) {
    // A flat ellipse (b = 0) has roots of 0, as column_y has; a = 0 is its own case there.
    // At column 0 the root is sqrt(4 * b * b * a * a / (a * a)) = 2b.
    FallingRoot root(4 * e.b * e.b, e.a, std::max(e.a * e.a, i64{1}), cols.lo, e.a == 0 ? 0 : 2 * e.b);
    for (i64 x = cols.lo;; ++x, root.next()) {
      const i64 y = e.a == 0 ? e.b : (root.value() + 1) / 2;
      fn(x, y), fn(-x, y), fn(x, -y), fn(-x, -y);
      if (x == cols.hi) break;
    }
  }
  if (rows.lo <= rows.hi) {
    FallingRoot root(4 * e.a * e.a, e.b, std::max(e.b * e.b, i64{1}), rows.lo, e.b == 0 ? 0 : 2 * e.a);
    for (i64 y = rows.lo;; ++y, root.next()) {
      const i64 x = e.b == 0 ? e.a : (root.value() + 1) / 2;
      fn(x, y), fn(-x, y), fn(x, -y), fn(-x, -y);
      if (y == rows.hi) break;
    }
  }
}

// A half-line of whole numbers: {v : alpha * v >= beta}, as an interval.
struct Interval {
  i64 lo, hi;
  bool empty() const { return lo > hi; }
};
constexpr i64 kMin = std::numeric_limits<i64>::min() / 4, kMax = std::numeric_limits<i64>::max() / 4;
i64 floor_div(i64 n, i64 d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); }

// The half-line {v : alpha * v >= c * py} for one row py after another, py
// going up by one. Its end is the quotient of a numerator that moves by a
// fixed step, kept as a quotient and a remainder so that no row divides.
class RowHalfLine {
 public:
  RowHalfLine(i64 alpha, i64 c, i64 py) : alpha_(alpha), c_(c), py_(py), d_(alpha < 0 ? -alpha : alpha) {
    if (alpha_ == 0) return;
    split(-c * py, q_, r_);
    split(-c, dq_, dr_);
  }

  Interval get() const {
    if (alpha_ == 0) return c_ * py_ <= 0 ? Interval{kMin, kMax} : Interval{1, 0};
    return alpha_ > 0 ? Interval{static_cast<i64>(-q_), kMax} : Interval{kMin, static_cast<i64>(q_)};
  }

  void next() {
    ++py_;
    if (alpha_ == 0) return;
    q_ += dq_;
    r_ += dr_;
    if (r_ >= d_) {
      r_ -= d_;
      ++q_;
    }
  }

 private:
  // n = q * d + r with 0 <= r < d.
  void split(i64 n, i64& q, i64& r) const {
    q = floor_div(n, d_);
    r = n - q * d_;
  }

  i64 alpha_, c_;
  i64 py_;
  i64 d_;
  i64 q_ = 0, r_ = 0, dq_ = 0, dr_ = 0;
};
Interval intersect(Interval p, Interval q) { return {std::max(p.lo, q.lo), std::min(p.hi, q.hi)}; }

// The one place a pixel is written and clipped, inlined into the figures here.
inline void plot(Surface& s, i64 x, i64 y, std::uint8_t color) {
  if (s.contains(x, y)) s.row(static_cast<int>(y))[x] = color;
}

// The span, line and figure functions below work in 64-bit integers: the
// figures call them with sums of coordinates and radii beyond int, and
// clipping makes those cost nothing.
// For a surface or a view of one's pixels.
template <typename Pixels>
void span(Pixels& s, i64 y, i64 x0, i64 x1, std::uint8_t color) {
  if (y < 0 || y >= s.height) return;
  x0 = std::max(x0, i64{0});
  x1 = std::min(x1, static_cast<i64>(s.width) - 1);
  if (x0 <= x1) std::memset(s.row(static_cast<int>(y)) + x0, color, static_cast<std::size_t>(x1 - x0 + 1));
}

// Rows y0..y1 of column x, which callers have clipped to the surface's rows.
void column(Surface& s, i64 x, i64 y0, i64 y1, std::uint8_t color) {
  if (x < 0 || x >= s.width) return;
  std::uint8_t* p = s.row(static_cast<int>(y0)) + x;
  for (i64 y = y0; y <= y1; ++y, p += s.width) *p = color;
}

void patterned_span(Surface& s, i64 y, i64 x0, i64 x1, const FillPattern& pattern, std::uint8_t color,
                    std::uint8_t background) {
  if (y < 0 || y >= s.height) return;
  const std::uint8_t bits = pattern[static_cast<std::size_t>(y & 7)];
  if (bits == 0xFF || bits == 0x00) return span(s, y, x0, x1, bits ? color : background);
  x0 = std::max(x0, i64{0});
  x1 = std::min(x1, static_cast<i64>(s.width) - 1);
  std::uint8_t* row = s.row(static_cast<int>(y));
  for (i64 x = x0; x <= x1; ++x) row[x] = (bits >> (7 - (x & 7))) & 1 ? color : background;
}

void line(Surface& s, i64 x0, i64 y0, i64 x1, i64 y1, std::uint8_t color) {
  const i64 dx = x1 - x0, dy = y1 - y0;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  // Step along the major axis; the minor coordinate of step i is the nearest
  // to the true line, so the line can start at its first visible step.
  const i64 n = x_major ? std::abs(dx) : std::abs(dy);
  if (n == 0) return plot(s, x0, y0, color);
  const i64 major0 = x_major ? x0 : y0, minor0 = x_major ? y0 : x0;
  const i64 major_step = (x_major ? dx : dy) > 0 ? 1 : -1;
  const i64 minor_delta = x_major ? dy : dx;
  const i64 size = x_major ? s.width : s.height;
  // Steps i with 0 <= major0 + i * major_step < size.
  i64 first = major_step > 0 ? -major0 : major0 - (size - 1);
  i64 last = major_step > 0 ? size - 1 - major0 : major0;
  first = std::max(first, i64{0});
  last = std::min(last, n);
  if (first > last) return;
  const i64 m = std::llabs(minor_delta);
  const i64 minor_step = minor_delta >= 0 ? 1 : -1;
  if (m == 0) {
    // A level line is one span and an upright one a column: the steps above
    // are already clipped along the line, and its one minor coordinate is
    // clipped here.
    const i64 from = major0 + major_step * first, to = major0 + major_step * last;
    if (x_major) return span(s, minor0, std::min(from, to), std::max(from, to), color);
    return column(s, minor0, std::min(from, to), std::max(from, to), color);
  }
  // The minor offset of step i is (2 * i * m + n) / (2 * n). It is kept as a
  // quotient and a remainder that grow by 2 * m a step, which is at most 2 * n,
  // so no step divides.
  // The first product is formed in 128 bits: both factors may be beyond 2^32.
  const i64 den = 2 * static_cast<i64>(n), grow = 2 * m;
  const i128 start = static_cast<i128>(2 * first) * m + n;
  i64 quotient = static_cast<i64>(start / den), remainder = static_cast<i64>(start % den);
  for (i64 i = first; i <= last; ++i) {
    const i64 minor = minor0 + minor_step * static_cast<i64>(quotient);
    const i64 major = major0 + major_step * i;
    if (x_major)
      plot(s, major, minor, color);
    else
      plot(s, minor, major, color);
    remainder += grow;
    if (remainder >= den) {
      remainder -= den;
      ++quotient;
    }
  }
}

}  // namespace

void put_pixel(Surface& s, int x, int y, std::uint8_t color) { plot(s, x, y, color); }

void fill_span(Surface& s, int y, int x0, int x1, std::uint8_t color) { span(s, y, x0, x1, color); }

void pattern_span(Surface& s, int y, int x0, int x1, const FillPattern& pattern, std::uint8_t color,
                  std::uint8_t background) {
  patterned_span(s, y, x0, x1, pattern, color, background);
}

void draw_line(Surface& s, int x0, int y0, int x1, int y1, std::uint8_t color) { line(s, x0, y0, x1, y1, color); }

namespace {

template <typename Pixels>
void glyph_blocks(Pixels& s, int left, int top, const Glyph& glyph, int size, std::uint8_t ink,
                  std::optional<std::uint8_t> paper) {
  if (size < 1) return;
  for (i64 gy = 0; gy < 8; ++gy) {
    const i64 py = top + gy * size;
    const i64 row_from = std::max(py, i64{0}), row_to = std::min(py + size, static_cast<i64>(s.height));
    for (i64 gx = 0; gx < 8; ++gx) {
      const bool set = (glyph[static_cast<std::size_t>(gy)] >> (7 - gx)) & 1;
      if (!set && !paper) continue;
      const i64 px = left + gx * size;
      for (i64 row = row_from; row < row_to; ++row) span(s, row, px, px + size - 1, set ? ink : *paper);
    }
  }
}

}  // namespace

void draw_glyph(Surface& s, int left, int top, const Glyph& glyph, int size, std::uint8_t ink,
                std::optional<std::uint8_t> paper) {
  glyph_blocks(s, left, top, glyph, size, ink, paper);
}

void draw_glyph(PixelView s, int left, int top, const Glyph& glyph, int size, std::uint8_t ink,
                std::optional<std::uint8_t> paper) {
  glyph_blocks(s, left, top, glyph, size, ink, paper);
}

void draw_ellipse(Surface& s, int cx_in, int cy_in, int rx, int ry, std::uint8_t color) {
  if (rx < 0 || ry < 0) return;
  const i64 cx = cx_in, cy = cy_in;
  const Ellipse e(rx, ry);
  // The outline lies in the box of its radii: wholly on the surface, as
  // circles mostly are, its pixels need no clip each.
  if (cx - rx >= 0 && cx + rx < s.width && cy - ry >= 0 && cy + ry < s.height) {
    std::uint8_t* const centre = s.row(static_cast<int>(cy)) + cx;
    const i64 pitch = s.width;
    walk_outline(surface_clip(s), cx, cy, e, [&](i64 dx, i64 dy) { centre[dy * pitch + dx] = color; });
    return;
  }
  walk_outline(surface_clip(s), cx, cy, e, [&](i64 dx, i64 dy) { plot(s, cx + dx, cy + dy, color); });
}

namespace {

// A sector's end points in mathematical orientation (y up) and the shape
// they make, from which its fill and its outline follow.
struct Vec {
  i64 x, y;
};
enum class SectorShape { Disc, Ray, HalfPlane, Narrow, Wide };
struct Sector {
  Vec a, b;  // the start and end radii's end points
  unsigned sweep;
  SectorShape shape;

  // Whether the offset (px, py), y up, lies in the sector.
  bool contains(i64 px, i64 py) const {
    if (shape == SectorShape::Disc) return true;
    const bool s1 = a.x * py - a.y * px >= 0, s2 = px * b.y - py * b.x >= 0;
    if (shape == SectorShape::Wide) return s1 || s2;
    if (shape == SectorShape::HalfPlane) return s1;
    if (shape == SectorShape::Ray) return s1 && s2 && (a.x * px + a.y * py >= 0);
    return s1 && s2;
  }
};

// The end point of the radius at `deg`, pulled onto the discrete disc so the
// radii never poke out of the outline.
Vec radius_end(const Ellipse& e, unsigned deg) {
  const double rad = static_cast<double>(deg % 360) * std::numbers::pi / 180.0;
  const i64 y = std::clamp(static_cast<i64>(std::llround(static_cast<double>(e.b) * std::sin(rad))), -e.b, e.b);
  const i64 w = e.disc_half_width(std::abs(y));
  const i64 x = std::clamp(static_cast<i64>(std::llround(static_cast<double>(e.a) * std::cos(rad))), -w, w);
  return {x, y};
}

Sector make_sector(const Ellipse& e, unsigned start_deg, unsigned end_deg) {
  unsigned st = start_deg % 360, en = end_deg % 360;
  if (en < st || (en == st && start_deg != end_deg)) en += 360;
  Sector sector{radius_end(e, st), radius_end(e, en), en - st, SectorShape::Disc};
  const Vec &a = sector.a, &b = sector.b;
  const i64 turn = a.x * b.y - a.y * b.x;
  // The shape follows the end points as they are drawn, not the angles:
  // rounding can carry a sweep of nearly a half turn across it (30 to 210
  // degrees at radius 3), and the fill must end on the drawn radii. End points
  // in one direction make a ray without area or, for a sweep of at least a
  // half turn, the whole disc.
  sector.shape = sector.sweep == 360         ? SectorShape::Disc
                 : turn > 0                  ? SectorShape::Narrow
                 : turn < 0                  ? SectorShape::Wide
                 : a.x * b.x + a.y * b.y < 0 ? SectorShape::HalfPlane
                 : sector.sweep < 180        ? SectorShape::Ray
                                             : SectorShape::Disc;
  return sector;
}

// A narrow sector lies in the cone of its radii and in the ellipse's box, so
// only the box around both need be filled and walked: around the centre, the
// points where the radii leave the ellipse's box and that box's corners
// between them. It is only a bound, so floating point with a pixel to spare
// will do.
Clip narrow_sector_clip(Clip clip, i64 cx, i64 cy, const Ellipse& e, const Sector& sector) {
  const Vec &a = sector.a, &b = sector.b;
  i64 x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // offsets from the centre, y up
  auto add = [&](double x, double y) {
    x0 = std::min(x0, static_cast<i64>(std::floor(x)) - 1);
    x1 = std::max(x1, static_cast<i64>(std::ceil(x)) + 1);
    y0 = std::min(y0, static_cast<i64>(std::floor(y)) - 1);
    y1 = std::max(y1, static_cast<i64>(std::ceil(y)) + 1);
  };
  for (const Vec& v : {a, b}) {
    double t = std::numeric_limits<double>::infinity();
    if (v.x != 0) t = std::min(t, static_cast<double>(e.a) / static_cast<double>(std::llabs(v.x)));
    if (v.y != 0) t = std::min(t, static_cast<double>(e.b) / static_cast<double>(std::llabs(v.y)));
    add(static_cast<double>(v.x) * t, static_cast<double>(v.y) * t);
  }
  for (const i64 corner_x : {-e.a, e.a})
    for (const i64 corner_y : {-e.b, e.b})
      if (a.x * corner_y - a.y * corner_x >= 0 && corner_x * b.y - corner_y * b.x >= 0)
        add(static_cast<double>(corner_x), static_cast<double>(corner_y));
  return {std::max(clip.x0, cx + x0), std::min(clip.x1, cx + x1), std::max(clip.y0, cy - y1),
          std::min(clip.y1, cy - y0)};
}

// Fills, row by row, the pixels of the disc that lie inside the sector.
void fill_sector(Surface& s, const Clip& clip, i64 cx, i64 cy, const Ellipse& e, const Sector& sector,
                 const SectorFill& fill) {
  const i64 rows_from = std::max(-e.b, cy - clip.y1);
  const i64 rows_to = std::min(e.b, cy - clip.y0);
  // cross(a, p) >= 0: p is at or counter-clockwise of the start radius.
  RowHalfLine start_side(-sector.a.y, -sector.a.x, rows_from);
  // cross(p, b) >= 0: p is at or clockwise of the end radius.
  RowHalfLine end_side(sector.b.y, sector.b.x, rows_from);
  // py: offset upwards from the centre.
  for (i64 py = rows_from; py <= rows_to; ++py, start_side.next(), end_side.next()) {
    const i64 w = e.disc_half_width(std::abs(py));
    if (w < 0) continue;
    const Interval row{std::max(-w, clip.x0 - cx), std::min(w, clip.x1 - cx)};
    if (row.empty()) continue;
    auto paint = [&](Interval v) {
      v = intersect(v, row);
      if (!v.empty()) patterned_span(s, cy - py, cx + v.lo, cx + v.hi, *fill.pattern, fill.color, fill.background);
    };
    switch (sector.shape) {
      case SectorShape::Disc:
        paint(row);
        break;
      case SectorShape::Narrow:
        paint(intersect(start_side.get(), end_side.get()));
        break;
      case SectorShape::HalfPlane:
        paint(start_side.get());
        break;
      case SectorShape::Wide:
        paint(start_side.get());
        paint(end_side.get());
        break;
      case SectorShape::Ray:
        break;
    }
  }
}

}  // namespace

void draw_sector(Surface& s, int cx_in, int cy_in, int rx, int ry, unsigned start_deg, unsigned end_deg,
                 const SectorFill& fill, std::uint8_t outline) {
  if (rx < 0 || ry < 0) return;
  const i64 cx = cx_in, cy = cy_in;
  const Ellipse e(rx, ry);
  const Sector sector = make_sector(e, start_deg, end_deg);
  Clip clip = surface_clip(s);
  if (sector.shape == SectorShape::Narrow) clip = narrow_sector_clip(clip, cx, cy, e, sector);
  if (sector.shape != SectorShape::Ray) fill_sector(s, clip, cx, cy, e, sector, fill);
  // Outline: the arc between the radii, then the radii themselves.
  walk_outline(clip, cx, cy, e, [&](i64 dx, i64 dy) {
    if (sector.contains(dx, -dy)) plot(s, cx + dx, cy + dy, outline);
  });
  if (sector.sweep != 360) {
    line(s, cx, cy, cx + sector.a.x, cy - sector.a.y, outline);
    line(s, cx, cy, cx + sector.b.x, cy - sector.b.y, outline);
  }
}

}  // namespace zirlep3
