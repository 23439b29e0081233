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

// The action of a key press with keysym `keysym`, modifiers `state` (X's
// masks) and the text XLookupString made of it, in ISO 8859-1; `text` is
// set to the characters it types.
KeyAction key_action(unsigned long keysym, unsigned state, const char* typed, int length, std::string& text);

// Whether the keysym is a modifier (Shift, Ctrl, Alt, the logo keys...),
// which alone is no keystroke.
bool is_modifier(unsigned long keysym);

}  // namespace zirlep3::x11
