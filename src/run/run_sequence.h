// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>

#include "date/date_line.h"
#include "graphics/graphics.h"
#include "graphics/console.h"
#include "graphics/exit_status.h"

namespace zirlep3 {

inline constexpr const char* kDriverPath = "D:\\Quenz4\\Drivers";

// The program's one pass: open graphics, draw the pattern, wait for Enter
// (when there is a console to wait on), close graphics. Returns the exit
// status; the two failure lines go to `err`.
int RunSequence(Graphics& g, Console* console, DateStrings& date, const Clock& clock, std::FILE* err);

}  // namespace zirlep3
