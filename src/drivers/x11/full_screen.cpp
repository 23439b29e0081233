// SPDX-License-Identifier: MIT
#include "drivers/x11/full_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zirlep3::x11 {

void request_full_screen(void* connection, unsigned long window) {
  Display* display = static_cast<Display*>(connection);
  // Before the first mapping the client sets the property; afterwards only the
  // window manager may change it. Both atoms are asked for in one round trip.
  char state_name[] = "_NET_WM_STATE", full_screen_name[] = "_NET_WM_STATE_FULLSCREEN";
  char* names[] = {state_name, full_screen_name};
  Atom atoms[2] = {};
  if (!XInternAtoms(display, names, 2, False, atoms)) return;
  XChangeProperty(display, window, atoms[0], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&atoms[1]), 1);
}

}  // namespace zirlep3::x11
