// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "date/calendar.h"

namespace zirlep3 {

// Where the date comes from: one reading of the local calendar date.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void GetDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                       std::uint16_t& day_of_week) const = 0;
};

// The machine's local date.
class SystemClock final : public Clock {
 public:
  void GetDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
               std::uint16_t& day_of_week) const override;
};

// A date given on the command line, with its true day of the week.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(CalendarDate date) : date_(date) {}
  void GetDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
               std::uint16_t& day_of_week) const override;

 private:
  CalendarDate date_;
};

// The date numbers and the four short strings made from them.
struct DateStrings {
  static constexpr std::size_t kCapacity = 9;

  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t DayOfWeek = 0;
  std::string YearText;
  std::string MonthName;
  std::string DayText;
  std::string DayName;
};

// Reads the date once and fills the strings. A day of the week or a month out
// of range leaves its name as it was.
void BuildDateStrings(DateStrings& date, const Clock& clock);

// Weekday, day, month name and year, joined by single blanks.
std::string join_date_line(const DateStrings& date);

}  // namespace zirlep3
