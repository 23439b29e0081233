// SPDX-License-Identifier: MIT
// The desktop's keys on an X server, as their keysyms with the modifiers
// applied come: what ends the line, what breaks, what types and what is no
// keystroke.
#include "drivers/x11/keys.h"

#include <gtest/gtest.h>

#include <string>

// After GoogleTest, whose names X's macros (None) would take.
#include <X11/X.h>
#include <X11/keysym.h>

namespace zirlep3::x11 {
namespace {

TEST(X11Keys, EachKeyDoesWhatItShould) {
  const struct {
    const char* name;
    // The keysym already has Shift applied, so Shift+a comes as XK_A. Unicode keysyms are
    // 0x1000000 plus the code point: 0x10000e9 is U+00E9, which fits one Latin-1 byte, while
    // 0x1000394 is U+0394, which does not.
    unsigned long keysym;
    // The modifiers held with the key. ControlMask turns c from text into a break and a into
    // nothing; Mod2Mask, usually Num Lock, must not keep keypad 7 from typing.
    unsigned state;
    KeyAction action;
    // The Latin-1 byte expected for kText, and empty for every other action.
    const char* text;
  } cases[] = {
      {"a", XK_a, 0, KeyAction::kText, "a"},
      {"Shift+a", XK_A, ShiftMask, KeyAction::kText, "A"},
      {"space", XK_space, 0, KeyAction::kText, " "},
      {"Return", XK_Return, 0, KeyAction::kEndLine, ""},
      {"keypad Enter", XK_KP_Enter, 0, KeyAction::kEndLine, ""},
      {"Escape", XK_Escape, 0, KeyAction::kEndLine, ""},
      {"BackSpace", XK_BackSpace, 0, KeyAction::kErase, ""},
      {"Ctrl+c", XK_c, ControlMask, KeyAction::kBreak, ""},
      {"Ctrl+Shift+C", XK_C, ControlMask | ShiftMask, KeyAction::kBreak, ""},
      {"Ctrl+Pause", XK_Pause, ControlMask, KeyAction::kBreak, ""},
      {"Ctrl+Break (Ctrl+Pause as XKB maps it)", XK_Break, ControlMask, KeyAction::kBreak, ""},
      {"Cancel", XK_Cancel, 0, KeyAction::kBreak, ""},
      {"Pause alone", XK_Pause, 0, KeyAction::kNone, ""},
      {"c alone", XK_c, 0, KeyAction::kText, "c"},
      {"Ctrl+a types nothing", XK_a, ControlMask, KeyAction::kNone, ""},
      {"Tab types nothing", XK_Tab, 0, KeyAction::kNone, ""},
      {"Delete types nothing", XK_Delete, 0, KeyAction::kNone, ""},
      {"Shift alone", XK_Shift_L, ShiftMask, KeyAction::kNone, ""},
      {"F1", XK_F1, 0, KeyAction::kNone, ""},
      {"Latin-1 e acute is passed on", XK_eacute, 0, KeyAction::kText, "\xe9"},
      {"keypad 7", XK_KP_7, Mod2Mask, KeyAction::kText, "7"},
      {"keypad plus", XK_KP_Add, 0, KeyAction::kText, "+"},
      {"keypad Home types nothing", XK_KP_Home, 0, KeyAction::kNone, ""},
      {"Unicode keysym of a Latin-1 letter", 0x10000e9, 0, KeyAction::kText, "\xe9"},
      {"Unicode keysym beyond Latin-1 types nothing here", 0x1000394, 0, KeyAction::kNone, ""},
  };
  for (const auto& c : cases) {
    // Starts out non-empty so that a key that types nothing passes only if key_action clears the
    // string, and one that types only if it replaces the content instead of appending.
    std::string text = "left over";
    EXPECT_EQ(key_action(c.keysym, c.state, text), c.action) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

TEST(X11Keys, ModifiersAloneAreNoKeystroke) {
  // The lock keys and the level shifts count as modifiers too, not just Shift, Ctrl and Alt.
  for (const unsigned long keysym : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Super_L,
                                     XK_ISO_Level3_Shift, XK_Mode_switch, XK_Caps_Lock, XK_Num_Lock})
    EXPECT_TRUE(is_modifier(keysym)) << keysym;
  // F1 and Pause alone give kNone in the table above and still are not modifiers, so is_modifier
  // cannot be replaced by a check for kNone.
  for (const unsigned long keysym : {XK_a, XK_Return, XK_Escape, XK_F1, XK_space, XK_Pause})
    EXPECT_FALSE(is_modifier(keysym)) << keysym;
}

}  // namespace
}  // namespace zirlep3::x11
