// SPDX-License-Identifier: MIT
#include "drivers/x11/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "drivers/screen/signals_held.h"
#include "drivers/x11/full_screen.h"

namespace zirlep3::x11 {

using screen::Rect;

namespace {

Display* as_display(void* d) { return static_cast<Display*>(d); }

constexpr const char* kAtomNames[] = {"WM_PROTOCOLS",    "WM_DELETE_WINDOW",  "_NET_WM_NAME",
                                      "UTF8_STRING",     "_MOTIF_WM_HINTS",   "_NET_FRAME_EXTENTS",
                                      "_NET_WORKAREA",   "_NET_CURRENT_DESKTOP", "_NET_WM_PID"};
constexpr char kTitle[] = "ZIRLEP3";

// Up to `count` 32-bit values of the property `name` of `window`.
int cardinals(Display* display, ::Window window, ::Atom name, long* values, int count) {
  ::Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, name, 0, count, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
          Success ||
      !data)
    return 0;
  int n = 0;
  if (format == 32)
    for (; n < count && static_cast<unsigned long>(n) < items; ++n) values[n] = reinterpret_cast<long*>(data)[n];
  XFree(data);
  return n;
}

long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void ScreenWindow::open() {
  Display* display = as_display(display_);
  const int screen = DefaultScreen(display);
  char* names[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i) names[i] = const_cast<char*>(kAtomNames[i]);
  ::Atom atoms[kAtomCount] = {};
  XInternAtoms(display, names, kAtomCount, False, atoms);
  std::copy(atoms, atoms + kAtomCount, atoms_);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.event_mask =
      KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask;
  const int width = windowed_ ? 640 : monitor_.width, height = windowed_ ? 480 : monitor_.height;
  window_ = XCreateWindow(display, RootWindow(display, screen), monitor_.x, monitor_.y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixel | CWEventMask, &attributes);

  // The name, the class, the input hint and where the window goes, as a
  // window manager reads them.
  XSizeHints* size = XAllocSizeHints();
  size->flags = USPosition | USSize;
  size->x = monitor_.x;
  size->y = monitor_.y;
  size->width = width;
  size->height = height;
  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint;
  hints->input = True;
  hints->initial_state = NormalState;
  XClassHint* class_hint = XAllocClassHint();
  char res_name[] = "zirlep3", res_class[] = "ZIRLEP3";
  class_hint->res_name = res_name;
  class_hint->res_class = res_class;
  XTextProperty title{};
  char title_text[] = "ZIRLEP3";
  char* title_list[] = {title_text};
  XStringListToTextProperty(title_list, 1, &title);
  XSetWMProperties(display, window_, &title, &title, nullptr, 0, size, hints, class_hint);
  XFree(title.value);
  XFree(size);
  XFree(hints);
  XFree(class_hint);
  XChangeProperty(display, window_, atoms_[kName], atoms_[kUtf8], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kTitle), static_cast<int>(std::strlen(kTitle)));
  const long pid = ::getpid();
  XChangeProperty(display, window_, atoms_[kPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  ::Atom protocols[] = {atoms_[kDeleteWindow]};
  XSetWMProtocols(display, window_, protocols, 1);

  if (!windowed_) {
    // No frame, and no pointer over the picture.
    const long motif[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
    XChangeProperty(display, window_, atoms_[kMotifHints], atoms_[kMotifHints], 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
    request_full_screen(display_, window_);
    const char empty[1] = {0};
    const Pixmap blank = XCreateBitmapFromData(display, window_, empty, 1, 1);
    XColor black{};
    cursor_ = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display, blank);
    XDefineCursor(display, window_, cursor_);
  }
  visible_ = false;
  placed_ = true;
}

void ScreenWindow::close(bool display_gone) {
  if (window_ && !display_gone) {
    Display* display = as_display(display_);
    XDestroyWindow(display, window_);
    if (cursor_) XFreeCursor(display, cursor_);
    XFlush(display);
  }
  window_ = cursor_ = 0;
  visible_ = false;
}

void ScreenWindow::set_picture(Size shown) {
  if (windowed_ && !(shown == shown_)) placed_ = false;
  shown_ = shown;
}

bool ScreenWindow::await_event(int type, bool (*stop)(void*), void* context, long deadline_ms) {
  Display* display = as_display(display_);
  // Openbox 3.6 drops a map request that comes while it starts, leaving the
  // window unmapped for ever: one nobody has answered is made again.
  constexpr long kMapAgainMs = 100;
  bool answered = false;
  long map_again = now_ms() + kMapAgainMs;
  for (;;) {
    XEvent event;
    while (XCheckWindowEvent(display, window_, StructureNotifyMask | ExposureMask, &event)) {
      if (event.type == ReparentNotify) reparented_ = true;
      if (event.type == ReparentNotify || event.type == MapNotify) answered = true;
      if (event.type == DestroyNotify) {
        // Left for the wait for a key, which ends the run for it.
        XPutBackEvent(display, &event);
        return false;
      }
      if (event.type == type) return true;
    }
    const screen::SignalsHeld held;
    if (stop(context)) return false;
    const long now = now_ms();
    if (now >= deadline_ms) return false;
    if (type == Expose && !answered && now >= map_again) {
      XMapRaised(display, window_);
      map_again = now + kMapAgainMs;
    }
    const long left = std::min(deadline_ms, answered || type != Expose ? deadline_ms : map_again) - now;
    // A lost connection has nothing more to read: XPending answers at once.
    if (XPending(display) == 0) held.wait(ConnectionNumber(display), static_cast<int>(std::max(left, 1L)));
  }
}

void ScreenWindow::reveal(bool (*stop)(void*), void* context) {
  Display* display = as_display(display_);
  const bool placing = !placed_;
  if (placing) place({});
  const long deadline = now_ms() + 1000;
  if (!visible_) {
    XMapRaised(display, window_);
    // Drawn into once it can be seen: its first exposure. Without a window
    // manager nobody else gives it the keyboard.
    if (await_event(Expose, stop, context, deadline) && !reparented_)
      XSetInputFocus(display, window_, RevertToParent, CurrentTime);
  }
  if (placing) {
    // The window manager's frame extents come with the window's mapping; the
    // window is placed again once they are known.
    const Borders b = frame_borders();
    if ((b.top | b.left | b.bottom | b.right) != 0) place(b);
  }
  visible_ = placed_ = true;
  // What the window was exposed for so far, the frame about to be drawn answers.
  XEvent event;
  while (XCheckTypedWindowEvent(display, window_, Expose, &event)) {
  }
}

ScreenWindow::Borders ScreenWindow::frame_borders() const {
  long values[4] = {};
  Borders b;
  if (cardinals(as_display(display_), window_, atoms_[kFrameExtents], values, 4) == 4)
    b = {static_cast<int>(values[2]), static_cast<int>(values[0]), static_cast<int>(values[3]),
         static_cast<int>(values[1])};
  return b;
}

// The monitor less the desktop's panels: the window manager's work area of the
// current desktop where it tells one, else the whole monitor.
Rect ScreenWindow::usable_area() const {
  Display* display = as_display(display_);
  const Rect whole{monitor_.x, monitor_.y, monitor_.width, monitor_.height};
  const ::Window root = DefaultRootWindow(display);
  long desktop = 0;
  cardinals(display, root, atoms_[kCurrentDesktop], &desktop, 1);
  long area[4 * 32] = {};
  const int n = cardinals(display, root, atoms_[kWorkArea], area, 4 * 32);
  if (desktop < 0 || 4 * desktop + 4 > n) return whole;
  const long* a = area + 4 * desktop;
  const int left = std::max<int>(whole.x, static_cast<int>(a[0]));
  const int top = std::max<int>(whole.y, static_cast<int>(a[1]));
  const int right = std::min<int>(whole.x + whole.width, static_cast<int>(a[0] + a[2]));
  const int bottom = std::min<int>(whole.y + whole.height, static_cast<int>(a[1] + a[3]));
  if (right <= left || bottom <= top) return whole;
  return {left, top, right - left, bottom - top};
}

// Sizes and centres the window in the monitor's usable area less the frame
// around the window, so all of it is on screen: a picture at scale 1 where it
// fits, else shrunk in its shape; a native picture takes all the room, then is
// fitted into it as in any window. The place given is the frame's, as the
// window manager takes it.
void ScreenWindow::place(const Borders& borders) {
  Display* display = as_display(display_);
  const Rect usable = usable_area();
  const Size room{std::max(usable.width - borders.left - borders.right, 1),
                  std::max(usable.height - borders.top - borders.bottom, 1)};
  const Size size = screen::window_size(shown_, room, native_);
  const int x = usable.x + borders.left + (room.width - size.width) / 2;
  const int y = usable.y + borders.top + (room.height - size.height) / 2;
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = USPosition | USSize;
  hints->x = x - borders.left;
  hints->y = y - borders.top;
  hints->width = size.width;
  hints->height = size.height;
  XSetWMNormalHints(display, window_, hints);
  XFree(hints);
  XMoveResizeWindow(display, window_, x - borders.left, y - borders.top, static_cast<unsigned>(size.width),
                    static_cast<unsigned>(size.height));
}

}  // namespace zirlep3::x11
