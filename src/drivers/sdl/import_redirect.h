// SPDX-License-Identifier: MIT
#pragma once

namespace zirlep3::sdl {

// Points every call that the loaded library whose file name starts with
// `library` makes to the function `symbol` of another library at
// `replacement`, by rewriting that library's import slots; the replacement
// calls the original itself. Other libraries, and the module's own calls, keep
// the original. False when the library is not loaded or imports no such
// function (built to look it up at run time, or statically).
bool redirect_import(const char* library, const char* symbol, void* replacement);

}  // namespace zirlep3::sdl
