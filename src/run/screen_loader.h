// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "drivers/png_module.h"
#include "drivers/screen_module.h"

namespace zirlep3 {

// The modules' file names: the X11 module's (the desktop on an X server), the
// SDL module's (the desktop on Wayland), the KMS module's (the console).
extern const char kX11Module[];
extern const char kSdlModule[];
extern const char kKmsModule[];

// Loads the driver module `file_name` (kSdlModule, ...): beside the
// program (the build tree), else in the library folder relative to the
// program's folder (an installed tree under any prefix); never from the
// current directory or a search path. Loading a module runs its code, so one
// that anybody but root and the user could have put there is refused before
// it is loaded: the module, its folder and every folder on the way from /
// must belong to root or the user and be writable by nobody else. The file
// examined is the file loaded. So is one built for another version of the
// contract refused. Returns its entry points, or nullptr with the reason in
// `error`.
const zirlep3_screen_entry_points* load_screen_module(const std::string& file_name, std::string& error);

// The PNG module's file name, and the module loaded as a screen driver is:
// only a run that writes a picture loads libpng and the libraries under it.
extern const char kPngModule[];
const zirlep3_png_entry_points* load_png_module(std::string& error);

// Why the program cannot use these entry points, or "" when it can.
std::string check_entry_points(const zirlep3_screen_entry_points* entry);

}  // namespace zirlep3
