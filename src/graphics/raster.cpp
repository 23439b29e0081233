#include "graphics/raster.h"

#include <algorithm>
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

using i64 = long long;
using u64 = unsigned long long;
__extension__ using u128 = unsigned __int128;

u64 isqrt(u64 v) {
  u64 r = static_cast<u64>(std::sqrt(static_cast<double>(v)));
  while (r > 0 && r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// floor(sqrt(floor(num / den))) equals floor(sqrt(num / den)) for whole numbers.
long isqrt_ratio(u128 num, u128 den) { return static_cast<long>(isqrt(static_cast<u64>(num / den))); }

// The discrete ellipse, mirrored in four quadrants. The outline is made of
// column points (one per column, where the curve is flatter than 45 degrees)
// and row points (one per row, where it is steeper), so it is closed and each
// pixel is the nearest to the true curve along its column or its row.
struct Ellipse {
  long a;   // horizontal radius
  long b;   // vertical radius
  long xt;  // last column of the flat part
  long yt;  // last row of the steep part

  Ellipse(long rx, long ry) : a(rx), b(ry) {
    const u128 a2 = static_cast<u128>(a) * a, b2 = static_cast<u128>(b) * b;
    xt = (a == 0 && b == 0) ? 0 : isqrt_ratio(a2 * a2, a2 + b2);
    yt = (a == 0 && b == 0) ? 0 : isqrt_ratio(b2 * b2, a2 + b2);
    // The two parts end on either side of the 45-degree point, where their
    // last pixels need not touch (radius 7 leaves a gap). So the flat part
    // goes on to the column before the steep part's last pixel, and the steep
    // part to the row before the flat part's last pixel.
    const long flat_end = xt, steep_end = yt;
    xt = std::max(flat_end, row_x(steep_end) - 1);
    yt = std::max(steep_end, column_y(flat_end) - 1);
  }

  // Height of the outline over column x, 0 <= x <= a.
  long column_y(long x) const {
    if (a == 0) return b;
    const u128 a2 = static_cast<u128>(a) * a;
    const u128 t = 4 * static_cast<u128>(b) * b * (a2 - static_cast<u128>(x) * x);
    return (isqrt_ratio(t, a2) + 1) / 2;
  }

  // Half-width of the outline in row y, 0 <= y <= b.
  long row_x(long y) const {
    if (b == 0) return a;
    const u128 b2 = static_cast<u128>(b) * b;
    const u128 t = 4 * static_cast<u128>(a) * a * (b2 - static_cast<u128>(y) * y);
    return (isqrt_ratio(t, b2) + 1) / 2;
  }

  // Half-width of the filled disc in row k, 0 <= k <= b: out to the outermost
  // outline pixel of that row, so a fill drawn before its outline meets it.
  long disc_half_width(long k) const {
    long w = -1;
    if (k <= yt) w = row_x(k);
    if (k == 0) return std::max(w, a);
    if (b > 0) {
      // Largest x whose column point lies at k or above.
      const u128 b4 = 4 * static_cast<u128>(b) * b;
      const u128 odd = static_cast<u128>(2 * k - 1) * (2 * k - 1);
      if (odd <= b4) {
        const long wc = isqrt_ratio(static_cast<u128>(a) * a * (b4 - odd), b4);
        w = std::max(w, std::min(xt, wc));
      }
    }
    return w;
  }
};

// Values of v in [0, limit] for which centre + v or centre - v lies in [0, size).
struct MirrorRange {
  long lo, hi;
};
MirrorRange visible_offsets(long centre, long size, long limit) {
  long lo = std::numeric_limits<long>::max(), hi = -1;
  auto add = [&](long from, long to) {
    from = std::max(from, 0L);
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

// Calls fn(dx, dy) for every outline pixel that may be on the surface, as an
// offset from the centre with dy growing downwards. Pixels on an axis may come
// twice; writers here are idempotent.
template <typename Fn>
void walk_outline(const Surface& s, long cx, long cy, const Ellipse& e, Fn&& fn) {
  const MirrorRange cols = visible_offsets(cx, s.width, std::min(e.xt, e.a));
  for (long x = cols.lo; x <= cols.hi; ++x) {
    const long y = e.column_y(x);
    fn(x, y), fn(-x, y), fn(x, -y), fn(-x, -y);
  }
  const MirrorRange rows = visible_offsets(cy, s.height, std::min(e.yt, e.b));
  for (long y = rows.lo; y <= rows.hi; ++y) {
    const long x = e.row_x(y);
    fn(x, y), fn(-x, y), fn(x, -y), fn(-x, -y);
  }
}

// A half-line of whole numbers: {v : alpha * v >= beta}, as an interval.
struct Interval {
  long lo, hi;
  bool empty() const { return lo > hi; }
};
Interval solve_at_least(i64 alpha, i64 beta) {
  constexpr long kMin = std::numeric_limits<long>::min() / 4, kMax = std::numeric_limits<long>::max() / 4;
  auto floor_div = [](i64 n, i64 d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); };
  if (alpha > 0) return {static_cast<long>(-floor_div(-beta, alpha)), kMax};
  if (alpha < 0) return {kMin, static_cast<long>(floor_div(-beta, -alpha))};
  return beta <= 0 ? Interval{kMin, kMax} : Interval{1, 0};
}
Interval intersect(Interval p, Interval q) { return {std::max(p.lo, q.lo), std::min(p.hi, q.hi)}; }

}  // namespace

void put_pixel(Surface& s, long x, long y, std::uint8_t color) {
  if (s.contains(x, y)) s.row(static_cast<int>(y))[x] = color;
}

void fill_span(Surface& s, long y, long x0, long x1, std::uint8_t color) {
  if (y < 0 || y >= s.height) return;
  x0 = std::max(x0, 0L);
  x1 = std::min(x1, static_cast<long>(s.width) - 1);
  if (x0 <= x1) std::memset(s.row(static_cast<int>(y)) + x0, color, static_cast<std::size_t>(x1 - x0 + 1));
}

void pattern_span(Surface& s, long y, long x0, long x1, const FillPattern& pattern,
                  std::uint8_t color, std::uint8_t background) {
  if (y < 0 || y >= s.height) return;
  const std::uint8_t bits = pattern[static_cast<std::size_t>(y & 7)];
  if (bits == 0xFF || bits == 0x00) return fill_span(s, y, x0, x1, bits ? color : background);
  x0 = std::max(x0, 0L);
  x1 = std::min(x1, static_cast<long>(s.width) - 1);
  std::uint8_t* row = s.row(static_cast<int>(y));
  for (long x = x0; x <= x1; ++x) row[x] = (bits >> (7 - (x & 7))) & 1 ? color : background;
}

void draw_line(Surface& s, long x0, long y0, long x1, long y1, std::uint8_t color) {
  const long dx = x1 - x0, dy = y1 - y0;
  const bool x_major = std::labs(dx) >= std::labs(dy);
  // Step along the major axis; the minor coordinate of step i is the nearest
  // to the true line, so the line can start at its first visible step.
  const long n = x_major ? std::labs(dx) : std::labs(dy);
  if (n == 0) return put_pixel(s, x0, y0, color);
  const long major0 = x_major ? x0 : y0, minor0 = x_major ? y0 : x0;
  const long major_step = (x_major ? dx : dy) > 0 ? 1 : -1;
  const long minor_delta = x_major ? dy : dx;
  const long size = x_major ? s.width : s.height;
  // Steps i with 0 <= major0 + i * major_step < size.
  long first = major_step > 0 ? -major0 : major0 - (size - 1);
  long last = major_step > 0 ? size - 1 - major0 : major0;
  first = std::max(first, 0L);
  last = std::min(last, n);
  const i64 m = std::llabs(minor_delta);
  const long minor_step = minor_delta >= 0 ? 1 : -1;
  for (long i = first; i <= last; ++i) {
    const long minor = minor0 + minor_step * static_cast<long>((2 * i * m + n) / (2 * static_cast<i64>(n)));
    const long major = major0 + major_step * i;
    if (x_major)
      put_pixel(s, major, minor, color);
    else
      put_pixel(s, minor, major, color);
  }
}

void draw_ellipse(Surface& s, long cx, long cy, long rx, long ry, std::uint8_t color) {
  const Ellipse e(rx, ry);
  walk_outline(s, cx, cy, e, [&](long dx, long dy) { put_pixel(s, cx + dx, cy + dy, color); });
}

void draw_sector(Surface& s, long cx, long cy, long rx, long ry, unsigned start_deg,
                 unsigned end_deg, const SectorFill& fill, std::uint8_t outline) {
  const Ellipse e(rx, ry);
  unsigned st = start_deg % 360, en = end_deg % 360;
  if (en < st || (en == st && start_deg != end_deg)) en += 360;
  const unsigned sweep = en - st;

  // End points of the two radii, in mathematical orientation (y up), pulled
  // onto the discrete disc so the radii never poke out of the outline.
  struct Vec {
    i64 x, y;
  };
  auto end_point = [&](unsigned deg) {
    const double rad = static_cast<double>(deg % 360) * std::numbers::pi / 180.0;
    long y = std::clamp(std::lround(static_cast<double>(ry) * std::sin(rad)), -ry, ry);
    const long w = e.disc_half_width(std::labs(y));
    long x = std::clamp(std::lround(static_cast<double>(rx) * std::cos(rad)), -w, w);
    return Vec{x, y};
  };
  const Vec a = end_point(st), b = end_point(en);
  const i64 turn = a.x * b.y - a.y * b.x;
  // A sector narrower than a half turn whose end points came out collinear
  // (tiny radii) has no area: only its outline is drawn.
  const bool has_area = sweep == 360 || sweep >= 180 || turn > 0;

  // Fill, row by row, with the pixels of the disc that lie inside the sector.
  if (has_area) {
    const long rows_from = std::max(-ry, cy - (static_cast<long>(s.height) - 1));
    const long rows_to = std::min(ry, cy);
    for (long py = rows_from; py <= rows_to; ++py) {  // py: offset upwards from the centre
      const long w = e.disc_half_width(std::labs(py));
      if (w < 0) continue;
      const Interval span{std::max(-w, -cx), std::min(w, static_cast<long>(s.width) - 1 - cx)};
      if (span.empty()) continue;
      auto paint = [&](Interval v) {
        v = intersect(v, span);
        if (!v.empty()) pattern_span(s, cy - py, cx + v.lo, cx + v.hi, *fill.pattern, fill.color, fill.background);
      };
      if (sweep == 360) {
        paint(span);
        continue;
      }
      // cross(a, p) >= 0: p is at or counter-clockwise of the start radius.
      const Interval after_start = solve_at_least(-a.y, -a.x * py);
      // cross(p, b) >= 0: p is at or clockwise of the end radius.
      const Interval before_end = solve_at_least(b.y, py * b.x);
      if (sweep < 180)
        paint(intersect(after_start, before_end));
      else if (sweep == 180)
        paint(after_start);
      else {
        paint(after_start);
        paint(before_end);
      }
    }
  }

  // Outline: the arc between the radii, then the radii themselves.
  auto in_sector = [&](i64 px, i64 py) {
    if (sweep == 360) return true;
    const bool s1 = a.x * py - a.y * px >= 0, s2 = px * b.y - py * b.x >= 0;
    if (sweep > 180) return s1 || s2;
    if (sweep == 180) return s1;
    if (!has_area) return s1 && s2 && (a.x * px + a.y * py >= 0);
    return s1 && s2;
  };
  walk_outline(s, cx, cy, e, [&](long dx, long dy) {
    if (in_sector(dx, -dy)) put_pixel(s, cx + dx, cy + dy, outline);
  });
  if (sweep != 360) {
    draw_line(s, cx, cy, cx + static_cast<long>(a.x), cy - static_cast<long>(a.y), outline);
    draw_line(s, cx, cy, cx + static_cast<long>(b.x), cy - static_cast<long>(b.y), outline);
  }
}

}  // namespace zirlep3
