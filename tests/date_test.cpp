// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "date/calendar.h"
#include "date/date_line.h"

namespace zirlep3 {
namespace {

// A clock that reports whatever the test says, valid or not.
class ScriptedClock final : public Clock {
 public:
  // Public and changed between calls, so one clock can give a good reading and then a bad one. A
  // `dow` of 0 is Sunday.
  std::uint16_t year = 0, month = 0, day = 0, dow = 0;
  void GetDate(std::uint16_t& y, std::uint16_t& m, std::uint16_t& d, std::uint16_t& w) const override {
    y = year, m = month, d = day, w = dow;
  }
};

struct LineCase {
  CalendarDate date;
  const char* line;
};

TEST(DateLine, ExamplesJoinWeekdayDayMonthAndYear) {
  const LineCase cases[] = {
      {{1991, 3, 5}, "Tuesday 5 March 1991"},
      {{1980, 1, 1}, "Tuesday 1 January 1980"},
      {{2099, 12, 31}, "Thursday 31 December 2099"},
      {{1980, 9, 10}, "Wednesday 10 September 1980"},  // the longest line: 27 characters
      {{1989, 5, 1}, "Monday 1 May 1989"},             // the shortest: 17
      {{2026, 12, 21}, "Monday 21 December 2026"},
      {{1, 1, 1}, "Monday 1 January 1"},
      {{9999, 12, 31}, "Friday 31 December 9999"},
      {{2000, 2, 29}, "Tuesday 29 February 2000"},
  };
  for (const LineCase& c : cases) {
    // Fresh strings for each case: a name left unset would otherwise still show the text of the
    // case before.
    DateStrings strings;
    // The cases list no weekday, so the expected line also checks the one that FixedClock reports
    // for the date.
    BuildDateStrings(strings, FixedClock(c.date));
    EXPECT_EQ(join_date_line(strings), c.line);
  }
  DateStrings longest;
  BuildDateStrings(longest, FixedClock({1980, 9, 10}));
  EXPECT_EQ(longest.DayName, "Wednesday");
  EXPECT_EQ(longest.MonthName, "September");
  // 9 for the weekday, 2 for the day, 9 for the month, 4 for the year and 3 spaces make 27.
  EXPECT_EQ(join_date_line(longest).size(), 27u);
}

TEST(DateLine, OutOfRangeNamesKeepTheirEarlierTextWhileNumbersFollow) {
  ScriptedClock clock;
  DateStrings strings;
  // A valid reading comes first, to put in place the names that the bad readings below must leave
  // alone.
  clock.year = 1991, clock.month = 3, clock.day = 5, clock.dow = 2;
  BuildDateStrings(strings, clock);
  ASSERT_EQ(join_date_line(strings), "Tuesday 5 March 1991");

  // 0 and 13 lie just outside the months 1 to 12; 65535 is the largest value the field holds.
  for (std::uint16_t bad_month : {0, 13, 65535}) {
    // 7 is one past Saturday, which is 6, so the weekday is out of range together with the month.
    clock.year = 2001, clock.month = bad_month, clock.day = 17, clock.dow = 7;
    BuildDateStrings(strings, clock);
    EXPECT_EQ(strings.MonthName, "March");
    EXPECT_EQ(strings.DayName, "Tuesday");
    // Day and year are from the new reading, weekday and month from the first.
    EXPECT_EQ(join_date_line(strings), "Tuesday 17 March 2001");
  }
}

TEST(DateLine, NumbersAreDigitsOnlyWithinTheCapacity) {
  ScriptedClock clock;
  DateStrings strings;
  // The ends of the 16-bit range: 0 must give one digit, not an empty text, and 65535 is the
  // longest number at five digits.
  clock.year = 0, clock.month = 1, clock.day = 65535, clock.dow = 0;
  BuildDateStrings(strings, clock);
  EXPECT_EQ(strings.YearText, "0");
  EXPECT_EQ(strings.DayText, "65535");
  EXPECT_EQ(join_date_line(strings), "Sunday 65535 January 0");
}

TEST(DateLine, SystemClockReadsAConsistentLocalDate) {
  std::uint16_t y, m, d, w;
  SystemClock().GetDate(y, m, d, w);
  ASSERT_TRUE(is_valid_date({y, m, d}));
  // Both sides rest on the one reading above, so midnight passing during the test cannot make them
  // differ.
  EXPECT_EQ(w, day_of_week({y, m, d}));
}

TEST(Calendar, ParsesOnlyRealDatesOfTheIsoForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  // 2000 is a leap year because 400 divides it; 1900 is not, as 100 divides it but 400 does not.
  const Case cases[] = {
      {"1991-03-05", true}, {"0001-01-01", true},  {"9999-12-31", true},  {"2024-02-29", true}, {"2000-02-29", true},
      {"2026-02-30", false}, {"2026-13-01", false}, {"2026-00-10", false}, {"2026-01-00", false},
      {"1900-02-29", false}, {"0000-01-01", false}, {"10000-01-01", false}, {"tomorrow", false},
      {"", false},           {"2026-1-01", false},  {"2026/01/01", false}, {"+026-01-01", false},
      {"2026-01-01 ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_iso_date(c.text).has_value(), c.valid) << c.text;
  const auto d = parse_iso_date("1991-03-05");
  // Stops the test here on an empty result, which must not be dereferenced below.
  ASSERT_TRUE(d);
  EXPECT_EQ(d->year, 1991);
  EXPECT_EQ(d->month, 3);
  EXPECT_EQ(d->day, 5);
}

}  // namespace
}  // namespace zirlep3
