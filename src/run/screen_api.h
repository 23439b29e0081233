// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdio>

#include "graphics/driver.h"
#include "graphics/console.h"

// The boundary between the program and its screen driver, which is built as
// a module of its own so that writing an image never loads the windowing
// libraries. Both sides are built from this one header by the same compiler.

namespace zirlep3 {

struct ScreenRequest {
  enum class Kind { Vga, Ega, Sized, Native };
  Kind kind = Kind::Vga;
  int width = 0;   // for Sized
  int height = 0;  // for Sized
  bool window = false;
  int display = 1;  // numbered from 1
};

// A screen is a driver for the device and the console for the wait.
class Screen : public Driver, public Console {};

}  // namespace zirlep3

extern "C" {
// Makes the screen driver; nothing is opened until the device asks detect().
// `break_flag` is set by the program's SIGINT handler and by the screen itself.
using zirlep3_screen_create_fn = zirlep3::Screen* (*)(const zirlep3::ScreenRequest* request,
                                                      std::atomic<bool>* break_flag);
// Prints one line per monitor; returns 0, or 1 when there is no display.
using zirlep3_screen_list_fn = int (*)(std::FILE* out, std::FILE* err);
// Checks that a display number exists; 0 yes, 2 no, 1 no display at all.
using zirlep3_screen_check_fn = int (*)(int display, std::FILE* err);
}

inline constexpr const char* kScreenCreateSymbol = "zirlep3_screen_create";
inline constexpr const char* kScreenListSymbol = "zirlep3_screen_list";
inline constexpr const char* kScreenCheckSymbol = "zirlep3_screen_check";
