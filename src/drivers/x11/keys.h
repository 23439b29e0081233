// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace zirlep3::x11 {

// What a key press does to the line being typed.
enum class KeyAction {
  kNone,       // nothing: a modifier, a function key
  kText,       // types the text given
  kErase,      // Backspace
  kEndLine,    // Enter, or Escape, as full-screen programs are left
  kBreak,      // Ctrl+Break (the Cancel or Break key), Ctrl+C, Ctrl+Pause
};

// The action of a key press whose keysym, with the modifiers applied, is
// `keysym`, the modifiers being `state` (X's masks); `text` is set to the
// characters it types, in ISO 8859-1. The text is made from the keysym
// here, as XLookupString would make it, without the locale's tables that
// XLookupString reads on its first call (a millisecond, at the key that ends
// the run).
KeyAction key_action(unsigned long keysym, unsigned state, std::string& text);

// Whether the keysym is a modifier (Shift, Ctrl, Alt, the logo keys...),
// which alone is no keystroke.
bool is_modifier(unsigned long keysym);

}  // namespace zirlep3::x11
