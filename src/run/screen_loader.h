// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "run/screen_api.h"

namespace zirlep3 {

// The screen driver module, loaded only when the screen is wanted.
struct ScreenModule {
  zirlep3_screen_create_fn create = nullptr;
  zirlep3_screen_list_fn list = nullptr;
  zirlep3_screen_check_fn check = nullptr;
};

// Loads the module by its absolute path: beside the program first, then from
// the install folder relative to the program, then the configured one. Never from the current directory or a search path.
// Returns false with the reason in `error`.
bool load_screen_module(ScreenModule& module, std::string& error);

}  // namespace zirlep3
