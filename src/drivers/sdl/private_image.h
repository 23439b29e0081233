// SPDX-License-Identifier: MIT
#pragma once

namespace zirlep3::sdl {

// SDL's X11 driver makes the window's image a System V shared-memory segment
// that any local user may attach (mode 0777), and so read the picture or
// change what the screen shows. From this call on, the segments SDL makes are
// the user's alone (0600). An X server of the same user, or root's, attaches
// them as before; one of another user cannot, and SDL then sends the picture
// over the connection instead, slower but the same picture. False when SDL
// could not be made to (it then keeps its own mode).
bool keep_window_images_private();

}  // namespace zirlep3::sdl
