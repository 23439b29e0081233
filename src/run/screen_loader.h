// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "drivers/screen_module.h"

namespace zirlep3 {

// Loads the screen driver module by its absolute path: beside the program (the
// build tree), else in the library folder relative to the program's folder (an
// installed tree under any prefix); never from the current directory or a
// search path. A module whose file or folder others may change, or that
// belongs to another user than root or the one running the program, is refused
// before it is loaded, since loading it runs its code. So is one built for
// another version of the contract. Returns its entry points, or nullptr with
// the reason in `error`.
const zirlep3_screen_entry_points* load_screen_module(std::string& error);

// Why the program cannot use these entry points, or "" when it can.
std::string check_entry_points(const zirlep3_screen_entry_points* entry);

}  // namespace zirlep3
