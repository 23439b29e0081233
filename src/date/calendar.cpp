// SPDX-License-Identifier: MIT
#include "date/calendar.h"

#include <array>

namespace zirlep3 {

namespace {
// Checks calendar dates, finds their weekday and reads them from text. parse_iso_date hands its
// three numbers to is_valid_date, which takes the last day from days_in_month; day_of_week checks
// nothing and needs a month of 1 to 12.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}
}  // namespace

bool is_valid_date(const CalendarDate& d) {
  // The month is tested before days_in_month uses it as a table index.
  return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= days_in_month(d.year, d.month);
}

int day_of_week(const CalendarDate& d) {
  // Zeller-style congruence with March as the first month of the year.
  constexpr std::array<int, 12> kOffset = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February belong to the year before: 2024-03-01 sums to 2518, and 2518 % 7 is 5, a
  // Friday.
  const int y = d.month < 3 ? d.year - 1 : d.year;
  return (y + y / 4 - y / 100 + y / 400 + kOffset[static_cast<std::size_t>(d.month - 1)] + d.day) % 7;
}

std::optional<CalendarDate> parse_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t count) -> int {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      // is_valid_date refuses -1 in any field.
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const CalendarDate d{number(0, 4), number(5, 2), number(8, 2)};
  if (!is_valid_date(d)) return std::nullopt;
  return d;
}

}  // namespace zirlep3
