// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "date/date_line.h"
#include "graphics/console.h"
#include "graphics/graphics.h"
#include "graphics/modes.h"
#include "run/exit_status.h"

namespace zirlep3 {

inline constexpr const char* kDriverPath = "D:\\Quenz4\\Drivers";

// The program's one pass: open graphics, draw the pattern, wait for Enter
// (when there is a console to wait on), close graphics. Returns the exit
// status; the two failure lines are added to `err`.
int run_sequence(Graphics& g, Console* console, DateStrings& date, const Clock& clock, std::string& err);

// The same, with the two failure lines written to `err`.
int run_sequence(Graphics& g, Console* console, DateStrings& date, const Clock& clock, std::FILE* err);

// The two lines of graphics that cannot be opened.
inline constexpr std::string_view kGraphicsErrorLines = "Graphics error : \nProgram Aborted ...\n";
void write_graphics_error(std::FILE* err);

// The one line, ended by a newline, for a picture that does not fit in memory.
std::string out_of_memory_line(const AdapterChoice& adapter);

// The clock a run reads: the date the options give, or else the local date.
class RunClock {
 public:
  explicit RunClock(const std::optional<CalendarDate>& date) {
    if (date) fixed_.emplace(*date);
  }
  const Clock& get() const { return fixed_ ? static_cast<const Clock&>(*fixed_) : system_; }

 private:
  SystemClock system_;
  std::optional<FixedClock> fixed_;
};

}  // namespace zirlep3
