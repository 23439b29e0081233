// SPDX-License-Identifier: MIT
// The desktop's keys on an X server, as XLookupString hands them over: what
// ends the line, what breaks, what types and what is no keystroke.
#include "drivers/x11/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// After GoogleTest, whose names X's macros (None) would take.
#include <X11/X.h>
#include <X11/keysym.h>

namespace zirlep3::x11 {
namespace {

TEST(X11Keys, EachKeyDoesWhatItShould) {
  const struct {
    const char* name;
    unsigned long keysym;
    unsigned state;
    const char* typed;  // what XLookupString made of it
    KeyAction action;
    const char* text;
  } cases[] = {
      {"a", XK_a, 0, "a", KeyAction::kText, "a"},
      {"Shift+a", XK_A, ShiftMask, "A", KeyAction::kText, "A"},
      {"space", XK_space, 0, " ", KeyAction::kText, " "},
      {"Return", XK_Return, 0, "\r", KeyAction::kEndLine, ""},
      {"keypad Enter", XK_KP_Enter, 0, "\r", KeyAction::kEndLine, ""},
      {"Escape", XK_Escape, 0, "\x1b", KeyAction::kEndLine, ""},
      {"BackSpace", XK_BackSpace, 0, "\b", KeyAction::kErase, ""},
      {"Ctrl+c", XK_c, ControlMask, "\x03", KeyAction::kBreak, ""},
      {"Ctrl+Shift+C", XK_C, ControlMask | ShiftMask, "\x03", KeyAction::kBreak, ""},
      {"Ctrl+Pause", XK_Pause, ControlMask, "", KeyAction::kBreak, ""},
      {"Ctrl+Break (Ctrl+Pause as XKB maps it)", XK_Break, ControlMask, "", KeyAction::kBreak, ""},
      {"Cancel", XK_Cancel, 0, "", KeyAction::kBreak, ""},
      {"Pause alone", XK_Pause, 0, "", KeyAction::kNone, ""},
      {"c alone", XK_c, 0, "c", KeyAction::kText, "c"},
      {"Ctrl+a types nothing", XK_a, ControlMask, "\x01", KeyAction::kNone, ""},
      {"Tab types nothing", XK_Tab, 0, "\t", KeyAction::kNone, ""},
      {"Delete types nothing", XK_Delete, 0, "\x7f", KeyAction::kNone, ""},
      {"Shift alone", XK_Shift_L, ShiftMask, "", KeyAction::kNone, ""},
      {"F1", XK_F1, 0, "", KeyAction::kNone, ""},
      {"Latin-1 e acute is passed on", XK_eacute, 0, "\xe9", KeyAction::kText, "\xe9"},
  };
  for (const auto& c : cases) {
    std::string text = "left over";
    EXPECT_EQ(key_action(c.keysym, c.state, c.typed, static_cast<int>(std::strlen(c.typed)), text), c.action)
        << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

TEST(X11Keys, ModifiersAloneAreNoKeystroke) {
  for (const unsigned long keysym : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Super_L,
                                     XK_ISO_Level3_Shift, XK_Mode_switch, XK_Caps_Lock, XK_Num_Lock})
    EXPECT_TRUE(is_modifier(keysym)) << keysym;
  for (const unsigned long keysym : {XK_a, XK_Return, XK_Escape, XK_F1, XK_space, XK_Pause})
    EXPECT_FALSE(is_modifier(keysym)) << keysym;
}

}  // namespace
}  // namespace zirlep3::x11
