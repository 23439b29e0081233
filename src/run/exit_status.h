// SPDX-License-Identifier: MIT
#pragma once

// The program's exit statuses. The screen module answers in C statuses of its
// own; ModuleScreen (run/module_screen.h) maps them to these.

namespace zirlep3 {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoGraphics = 1;  // graphics could not be opened or go on, or the file was not written
inline constexpr int kExitUsage = 2;       // bad command line
inline constexpr int kExitBreak = 255;     // Ctrl+Break, Ctrl+C, SIGINT, SIGTERM

}  // namespace zirlep3
