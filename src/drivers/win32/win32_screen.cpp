// SPDX-License-Identifier: MIT
#include "drivers/win32/win32_screen.h"

#include <algorithm>
#include <utility>

#include "graphics/graphics.h"

namespace zirlep3::win32 {

using screen::fit;
using screen::Rect;

namespace {

constexpr wchar_t kWindowClass[] = L"zirlep3.screen";
constexpr wchar_t kTitle[] = L"ZIRLEP3";
constexpr char kDisplayLost[] = "the display was lost";

int width_of(const RECT& r) { return r.right - r.left; }
int height_of(const RECT& r) { return r.bottom - r.top; }

}  // namespace

bool Win32Screen::register_class() {
  static const bool registered = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.style = CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = window_proc;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.hIcon = ::LoadIconW(c.hInstance, MAKEINTRESOURCEW(1));
    c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    c.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    c.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&c) != 0;
  }();
  return registered;
}

namespace {

bool ctrl_down() { return ::GetKeyState(VK_CONTROL) < 0; }

bool is_modifier(WPARAM key) {
  switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL:
    case VK_RCONTROL: case VK_LMENU: case VK_RMENU: case VK_LWIN: case VK_RWIN: case VK_CAPITAL:
      return true;
    default:
      return false;
  }
}

// Ctrl+Break arrives as VK_CANCEL; Ctrl+Pause and Ctrl+C break too.
bool is_break(WPARAM key) { return key == VK_CANCEL || (ctrl_down() && (key == 'C' || key == VK_PAUSE)); }

// Enter, or Escape, as full-screen programs are left; neither types anything.
bool ends_line(WPARAM key) { return key == VK_RETURN || key == VK_ESCAPE; }

}  // namespace

Win32Screen::Win32Screen(const Request& request) : request_(request) {}

Win32Screen::~Win32Screen() {
  if (window_) ::DestroyWindow(window_);
  restore_mode();
}

Status Win32Screen::fail(Status status, std::string reason) {
  reason_ = std::move(reason);
  return status;
}

void Win32Screen::request_break() {
  broke_ = true;
  if (request_.break_flag) request_.break_flag->store(true);
}

Status Win32Screen::open() {
  const std::vector<Monitor> all = monitors();
  if (all.empty()) return fail(Status::NoDisplay, "Windows reports no monitor");
  const auto count = static_cast<int>(all.size());
  if (request_.display < 1 || request_.display > count)
    return fail(Status::NoSuchMonitor, "--display " + std::to_string(request_.display) +
                                           ": there is no such monitor (" + std::to_string(count) + " connected)");
  monitor_ = all[static_cast<std::size_t>(request_.display - 1)];
  if (request_.mode) {
    DisplayMode found;
    if (!find_mode(monitor_, *request_.mode, found)) {
      std::string listed;
      for (const DisplayMode& m : modes_of(monitor_)) listed += (listed.empty() ? "" : ", ") + mode_name(m);
      return fail(Status::NoSuchMode, "--mode " + mode_name(*request_.mode) + ": " + monitor_.name +
                                          " does not list it (it lists " + listed + ")");
    }
    mode_ = found;
  }
  opened_ = true;
  return Status::Ok;
}

// The mode lasts as long as the process: CDS_FULLSCREEN tells Windows to put
// the desktop's own back however the program ends.
bool Win32Screen::set_mode() {
  if (!mode_ || mode_set_) return true;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = static_cast<DWORD>(mode_->width);
  mode.dmPelsHeight = static_cast<DWORD>(mode_->height);
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  if (mode_->refresh_hz > 0) {
    mode.dmDisplayFrequency = static_cast<DWORD>(mode_->refresh_hz);
    mode.dmFields |= DM_DISPLAYFREQUENCY;
  }
  const LONG result =
      ::ChangeDisplaySettingsExW(monitor_.device.c_str(), &mode, nullptr, CDS_FULLSCREEN, nullptr);
  if (result != DISP_CHANGE_SUCCESSFUL) {
    reason_ = "--mode " + mode_name(*mode_) + ": Windows refused the mode (" + std::to_string(result) + ")";
    return false;
  }
  mode_set_ = true;
  // The monitor's place and size are the new mode's now.
  for (const Monitor& m : monitors())
    if (m.device == monitor_.device) monitor_ = m;
  return true;
}

void Win32Screen::restore_mode() {
  if (!mode_set_) return;
  ::ChangeDisplaySettingsExW(monitor_.device.c_str(), nullptr, nullptr, 0, nullptr);
  mode_set_ = false;
}

std::int16_t Win32Screen::detect(AdapterInfo& adapter) {
  // A mode or a window that cannot be had is graphics that cannot be opened:
  // the run's two lines, and with --verbose the reason.
  if (!opened_ || stopped_ != Status::Ok || !set_mode()) return grNotDetected;
  if (!window_ && !open_window()) return grNotDetected;
  // --size native draws at the monitor's own size, in a window too.
  adapter = adapter_for(request_.adapter, width_of(monitor_.area), height_of(monitor_.area));
  return grOk;
}

bool Win32Screen::open_window() {
  if (!register_class()) {
    reason_ = "the window could not be opened: its class was refused";
    return false;
  }
  const RECT& a = monitor_.area;
  const DWORD style = request_.window ? WS_OVERLAPPEDWINDOW : WS_POPUP;
  // The window knows its screen from its first message on (window_proc).
  if (!::CreateWindowExW(0, kWindowClass, kTitle, style, a.left, a.top, width_of(a), height_of(a), nullptr, nullptr,
                         ::GetModuleHandleW(nullptr), this)) {
    window_ = nullptr;
    const DWORD error = ::GetLastError();
    reason_ = "the window could not be opened";
    if (error) reason_ += " (error " + std::to_string(error) + ")";
    return false;
  }
  return true;
}

// A window is centred in the monitor's usable area (the desktop less the
// taskbar) with its frame, all of it on screen: the picture at scale 1 where
// it fits, else shrunk in its shape; a native picture takes all the room.
void Win32Screen::place_window() {
  if (!request_.window || placed_) return;
  const RECT& u = monitor_.usable;
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  const Size room{std::max(width_of(u) - width_of(frame), 1), std::max(height_of(u) - height_of(frame), 1)};
  Size size = shown_;
  if (request_.adapter.kind == AdapterChoice::Kind::Native) {
    size = room;
  } else if (const Rect fitted = fit(shown_, room); fitted.width < shown_.width) {
    size = {fitted.width, fitted.height};
  }
  const int outer_w = size.width + width_of(frame), outer_h = size.height + height_of(frame);
  ::SetWindowPos(window_, nullptr, u.left + (width_of(u) - outer_w) / 2, u.top + (height_of(u) - outer_h) / 2,
                 outer_w, outer_h, SWP_NOZORDER | SWP_NOACTIVATE);
  placed_ = true;
}

std::int16_t Win32Screen::attach(Surface& surface, const ModeInfo& mode) {
  if (!window_ || stopped_ != Status::Ok) return grError;
  surface_ = PixelView(surface);
  const Size shown = screen::display_size(mode);
  if (!(shown == shown_)) placed_ = false;
  shown_ = shown;
  image_current_ = false;
  changed_ = {};
  echo_.start(surface_);
  place_window();
  // Nothing is shown yet: the picture is drawn next and goes to the screen
  // in one frame once it is complete, at the wait for a key or a cleared screen.
  return grOk;
}

void Win32Screen::show() {
  image_current_ = false;
  present();
}

// Converts what changed into the frame and has the window draw it at once.
void Win32Screen::present() {
  if (!window_) return;
  if (!visible_) {
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    visible_ = true;
  }
  RECT client{};
  ::GetClientRect(window_, &client);
  const Rect place = fit(shown_, {width_of(client), height_of(client)});
  // A shrunk picture is converted at the size it is shown, so GDI only ever
  // scales by whole numbers and the image never exceeds the screen.
  const Size frame = place.width < shown_.width ? Size{place.width, place.height} : shown_;
  if (surface_.pixels && place.width > 0) {
    if (!(image_.size() == frame)) image_current_ = false;
    if (!image_.ensure(frame)) {
      stopped_ = Status::Failed;
      reason_ = "the picture could not be shown: no memory for its image";
      return;
    }
    if (!image_current_) {
      image_.convert(surface_);
      image_current_ = true;
    } else if (changed_.first < changed_.end) {
      image_.convert(surface_, changed_);
    }
  }
  changed_ = {};
  ::InvalidateRect(window_, nullptr, FALSE);
  ::UpdateWindow(window_);
  ::GdiFlush();
}

void Win32Screen::paint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(window_, &ps);
  RECT client{};
  ::GetClientRect(window_, &client);
  const auto black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  const Rect place = fit(shown_, {width_of(client), height_of(client)});
  if (!surface_.pixels || !image_ || place.width <= 0) {
    ::FillRect(dc, &client, black);
  } else {
    // Black around the picture, never over it, so nothing flickers.
    const RECT around[] = {
        {0, 0, client.right, place.y},
        {0, place.y + place.height, client.right, client.bottom},
        {0, place.y, place.x, place.y + place.height},
        {place.x + place.width, place.y, client.right, place.y + place.height},
    };
    for (const RECT& r : around)
      if (r.right > r.left && r.bottom > r.top) ::FillRect(dc, &r, black);
    const Size frame = image_.size();
    ::SetStretchBltMode(dc, COLORONCOLOR);
    if (frame.width == place.width && frame.height == place.height)
      ::BitBlt(dc, place.x, place.y, place.width, place.height, image_.dc(), 0, 0, SRCCOPY);
    else
      ::StretchBlt(dc, place.x, place.y, place.width, place.height, image_.dc(), 0, 0, frame.width, frame.height,
                   SRCCOPY);
  }
  ::EndPaint(window_, &ps);
}

LRESULT CALLBACK Win32Screen::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Screen*>(reinterpret_cast<const CREATESTRUCTW*>(l)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Screen*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || self->window_ != window) return ::DefWindowProcW(window, message, w, l);
  return self->on_message(message, w, l);
}

LRESULT Win32Screen::on_message(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_SIZE:
      // The frame is converted again for the new size.
      if (visible_) present();
      return 0;
    case WM_SETCURSOR:
      if (!request_.window && LOWORD(l) == HTCLIENT) {
        ::SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // Closing the window ends the wait as Enter does.
      line_ended_ = true;
      return 0;
    case WM_CHAR:
      typed(static_cast<wchar_t>(w));
      return 0;
    case WM_DISPLAYCHANGE:
      check_monitor();
      return 0;
    case WM_DPICHANGED:
      if (request_.window) {
        const auto* r = reinterpret_cast<const RECT*>(l);
        ::SetWindowPos(window_, nullptr, r->left, r->top, width_of(*r), height_of(*r), SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, w, l);
}

// The monitor unplugged (or the desktop's layout changed): gone, the run ends
// as for a display that is lost; still there, a full-screen window follows its
// new place and size.
void Win32Screen::check_monitor() {
  for (const Monitor& m : monitors()) {
    if (m.device != monitor_.device) continue;
    monitor_ = m;
    if (!request_.window && window_) {
      const RECT& a = m.area;
      ::SetWindowPos(window_, nullptr, a.left, a.top, width_of(a), height_of(a), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return;
  }
  lost_ = true;
}

void Win32Screen::echo_changed(std::size_t index) {
  const int top = echo_.cell_top(index);
  changed_ = screen::joined(changed_, {top, top + screen::TextEcho::kCell});
}

void Win32Screen::typed(wchar_t c) {
  // The font has the printable ASCII characters alone; the rest is not echoed.
  if (c < 32 || c > 126) return;
  if (echo_.put(static_cast<unsigned char>(c))) echo_changed(echo_.length() - 1);
}

void Win32Screen::handle(const MSG& message) {
  if ((message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && message.hwnd == window_) {
    const WPARAM key = message.wParam;
    // Keys that end the wait or take text back are not translated, so no
    // character of theirs is left queued behind them.
    if (is_break(key)) {
      request_break();
      return;
    }
    if (ends_line(key)) {
      line_ended_ = true;
      return;
    }
    if (key == VK_BACK) {
      if (echo_.length() > 0) {
        const std::size_t last = echo_.length() - 1;
        if (echo_.erase()) echo_changed(last);
      }
      return;
    }
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

Console::Read Win32Screen::ReadLn() {
  if (break_requested()) return Read::Break;
  if (!window_ || stopped_ != Status::Ok) return Read::Failed;
  // The picture was drawn since the mode was entered; from here on only the
  // echo changes it.
  image_current_ = false;
  present();
  line_ended_ = broke_ = false;
  for (;;) {
    // Everything already queued is taken before the one redraw it needs, so a
    // burst of typing costs one frame. Messages after the one that ends the
    // line stay queued for KeyPressed().
    MSG message;
    while (!line_ended_ && !broke_ && !lost_ && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        line_ended_ = true;
        break;
      }
      handle(message);
    }
    if (broke_ || break_requested()) return Read::Break;
    if (lost_) {
      stopped_ = Status::Lost;
      reason_ = kDisplayLost;
      return Read::Failed;
    }
    if (changed_.first < changed_.end) present();
    if (stopped_ != Status::Ok) return Read::Failed;
    if (line_ended_) return Read::Line;
    const DWORD woke =
        ::MsgWaitForMultipleObjectsEx(request_.wake ? 1 : 0, request_.wake ? &request_.wake : nullptr, INFINITE,
                                      QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_FAILED) {
      stopped_ = Status::Failed;
      reason_ = "the wait for a key failed (error " + std::to_string(::GetLastError()) + ")";
      return Read::Failed;
    }
  }
}

bool Win32Screen::KeyPressed() {
  if (!window_) return false;
  MSG message;
  while (::PeekMessageW(&message, window_, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE)) {
    // A held key's repeats and a lone Shift or Ctrl are no keystroke.
    const bool repeat = (message.lParam & (LPARAM{1} << 30)) != 0;
    if (!repeat && !is_modifier(message.wParam)) return true;
    ::PeekMessageW(&message, window_, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
  }
  return false;
}

void Win32Screen::release() {
  surface_ = {};
  echo_.start(PixelView());
  image_.drop();
  if (window_) {
    // Hidden at once; the window itself goes with the screen.
    ::ShowWindow(window_, SW_HIDE);
    visible_ = false;
  }
}

}  // namespace zirlep3::win32
