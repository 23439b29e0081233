// SPDX-License-Identifier: MIT
#pragma once

#include "drivers/screen_module.h"

namespace zirlep3::sdl {

// Sends what SDL and libwayland would print on standard error to the
// request's log, a line at a time, or drops it when the request has none:
// standard error carries only the program's own lines.
void route_library_logs(const zirlep3_screen_request& request);

// Hands one line to the log routed to, if any.
void log_line(const char* line);

// Whether libdecor finds a plugin to decorate a window with. Without one it
// prints two lines of its own and draws nothing, so SDL is better not asked
// to use it.
bool libdecor_has_plugin();

}  // namespace zirlep3::sdl
