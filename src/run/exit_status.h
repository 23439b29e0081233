// SPDX-License-Identifier: MIT
#pragma once

// The program's exit statuses. They live here because the screen module
// answers some requests with one of them.

namespace zirlep3 {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoGraphics = 1;  // graphics could not be opened, or the file was not written
inline constexpr int kExitUsage = 2;       // bad command line
inline constexpr int kExitBreak = 255;     // Ctrl+Break, Ctrl+C, SIGINT, SIGTERM

}  // namespace zirlep3
