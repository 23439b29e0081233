// SPDX-License-Identifier: MIT
#pragma once

namespace zirlep3 {

// What --help and --version print: the options and the statuses as the
// program on this platform has them.
extern const char* const kHelpText;
extern const char* const kVersionText;

}  // namespace zirlep3
