// SPDX-License-Identifier: MIT
#include "drivers/x11/keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace zirlep3::x11 {

namespace {

// The ISO 8859-1 character a keysym types, or 0: Latin-1 keysyms are their
// characters, the keypad's digits and signs their ASCII ones, and a Unicode
// keysym below U+0100 its character.
unsigned char latin1_of(unsigned long keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return static_cast<unsigned char>(keysym);
  if (keysym == XK_KP_Space) return ' ';
  if ((keysym >= XK_KP_Multiply && keysym <= XK_KP_9) || keysym == XK_KP_Equal)
    return static_cast<unsigned char>(keysym & 0x7f);
  if (keysym >= 0x1000000 + 0x20 && keysym <= 0x10000ff && keysym != 0x100007f &&
      !(keysym >= 0x1000080 && keysym < 0x10000a0))
    return static_cast<unsigned char>(keysym - 0x1000000);
  return 0;
}

}  // namespace

KeyAction key_action(unsigned long keysym, unsigned state, std::string& text) {
  text.clear();
  const bool ctrl = (state & ControlMask) != 0;
  switch (keysym) {
    case XK_Cancel:
    case XK_Break:
      return KeyAction::kBreak;
    case XK_Pause:
      return ctrl ? KeyAction::kBreak : KeyAction::kNone;
    case XK_c:
    case XK_C:
      if (ctrl) return KeyAction::kBreak;
      break;
    case XK_Return:
    case XK_KP_Enter:
    case XK_ISO_Enter:
    case XK_Escape:
      return KeyAction::kEndLine;
    case XK_BackSpace:
      return KeyAction::kErase;
    default:
      break;
  }
  // With Ctrl a key makes a control character, which types nothing, as do
  // Tab and Delete; the rest is Latin-1, of which the echo shows the
  // printable ASCII.
  const unsigned char c = ctrl ? 0 : latin1_of(keysym);
  if (c == 0) return KeyAction::kNone;
  text = static_cast<char>(c);
  return KeyAction::kText;
}

bool is_modifier(unsigned long keysym) {
  return (keysym >= XK_Shift_L && keysym <= XK_Hyper_R) || (keysym >= XK_ISO_Lock && keysym <= XK_ISO_Level5_Lock) ||
         keysym == XK_Mode_switch || keysym == XK_Num_Lock;
}

}  // namespace zirlep3::x11
