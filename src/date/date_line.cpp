// SPDX-License-Identifier: MIT
#include "date/date_line.h"

#include <array>
#include <ctime>
#include <string_view>

namespace zirlep3 {

namespace {

// Reads a date from a clock and turns it into the words and numbers of a date line.
// BuildDateStrings asks the Clock for four numbers, looks up the weekday and month names and
// stores each text through assign_short; join_date_line then only puts the stored strings
// together, so it has to run after BuildDateStrings.
constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// A short string keeps at most its capacity of characters.
void assign_short(std::string& target, std::string_view text) {
  // Nine characters hold the longest names, "Wednesday" and "September", uncut.
  target.assign(text.substr(0, DateStrings::kCapacity));
}

}  // namespace

void SystemClock::GetDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                          std::uint16_t& day_of_week) const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
  year = static_cast<std::uint16_t>(local.tm_year + 1900);
  month = static_cast<std::uint16_t>(local.tm_mon + 1);
  day = static_cast<std::uint16_t>(local.tm_mday);
  day_of_week = static_cast<std::uint16_t>(local.tm_wday);
}

void FixedClock::GetDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                         std::uint16_t& day_of_week) const {
  year = static_cast<std::uint16_t>(date_.year);
  month = static_cast<std::uint16_t>(date_.month);
  day = static_cast<std::uint16_t>(date_.day);
  // The qualified name is needed because the parameter day_of_week hides the function.
  day_of_week = static_cast<std::uint16_t>(zirlep3::day_of_week(date_));
}

void BuildDateStrings(DateStrings& date, const Clock& clock) {
  clock.GetDate(date.Year, date.Month, date.Day, date.DayOfWeek);
  if (date.DayOfWeek < kDayNames.size()) assign_short(date.DayName, kDayNames[date.DayOfWeek]);
  // Month 0 must be refused here, since the index below is the month less one.
  if (date.Month >= 1 && date.Month <= kMonthNames.size())
    assign_short(date.MonthName, kMonthNames[date.Month - 1u]);
  assign_short(date.YearText, std::to_string(date.Year));
  assign_short(date.DayText, std::to_string(date.Day));
}

std::string join_date_line(const DateStrings& date) {
  return date.DayName + ' ' + date.DayText + ' ' + date.MonthName + ' ' + date.YearText;
}

}  // namespace zirlep3
