// SPDX-License-Identifier: MIT
// The page's options come from its query, which takes date, adapter and size
// alone: neither --help nor --version ever reaches the parser there, so the
// page carries none of their text.
#include "run/help_text.h"

namespace zirlep3 {

const char* const kHelpText = "";
const char* const kVersionText = "";

}  // namespace zirlep3
