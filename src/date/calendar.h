// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zirlep3 {

struct CalendarDate {
  int year;
  int month;  // 1..12
  int day;    // 1..31
};

bool is_valid_date(const CalendarDate& d);
// Day of the week of a proleptic Gregorian date, 0 = Sunday .. 6 = Saturday.
int day_of_week(const CalendarDate& d);
// Parses YYYY-MM-DD (four-digit year 0001..9999); nothing for anything else.
std::optional<CalendarDate> parse_iso_date(std::string_view text);

}  // namespace zirlep3
