// SPDX-License-Identifier: MIT
#include "drivers/x11/keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace zirlep3::x11 {

KeyAction key_action(unsigned long keysym, unsigned state, const char* typed, int length, std::string& text) {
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
  // Control characters (Ctrl with a letter, Tab, Delete) type nothing; the
  // rest is Latin-1, of which the echo shows the printable ASCII.
  for (int i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(typed[i]);
    if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0)) text += static_cast<char>(c);
  }
  return text.empty() ? KeyAction::kNone : KeyAction::kText;
}

bool is_modifier(unsigned long keysym) {
  return (keysym >= XK_Shift_L && keysym <= XK_Hyper_R) || (keysym >= XK_ISO_Lock && keysym <= XK_ISO_Level5_Lock) ||
         keysym == XK_Mode_switch || keysym == XK_Num_Lock;
}

}  // namespace zirlep3::x11
