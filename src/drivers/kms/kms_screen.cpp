// SPDX-License-Identifier: MIT
#include "drivers/kms/kms_screen.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "drivers/module_entry.h"
#include "graphics/palette.h"

namespace zirlep3::kms {

namespace {

// How long one wait for a key may take before the break flag, which a signal
// handler sets, is looked at again.
constexpr int kBreakPollMs = 50;
// A terminal sends a key's escape sequence in one piece; an ESC that nothing
// follows within this time was the Escape key.
constexpr int kEscapeWaitMs = 30;

screen::PixelTable xrgb_table() {
  screen::PixelTable table{};
  for (std::size_t i = 0; i < kPalette.size(); ++i)
    table[i] = static_cast<std::uint32_t>(kPalette[i].r) << 16 | static_cast<std::uint32_t>(kPalette[i].g) << 8 |
               kPalette[i].b;
  return table;
}

bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

KmsScreen::KmsScreen(const zirlep3_screen_request& request) : request_(request), table_(xrgb_table()) {}

KmsScreen::~KmsScreen() { give_back(); }

int KmsScreen::fail(int status, const std::string& reason) const {
  module_entry::write_reason(&request_, reason.c_str());
  return status;
}

int KmsScreen::restore_console(const zirlep3_screen_request& request) {
  std::string reason;
  if (!kms::restore_console(reason)) return KmsScreen(request).fail(ZIRLEP3_SCREEN_FAILED, reason);
  return ZIRLEP3_SCREEN_OK;
}

int KmsScreen::list_displays(const zirlep3_screen_request& request, std::FILE* out) {
  Devices devices;
  std::string reason;
  if (!devices.open(reason, true)) return list_framebuffer(request, reason, out);
  list_connectors(devices.connected(), request.verbose != 0, out);
  return ZIRLEP3_SCREEN_OK;
}

int KmsScreen::open(screen::Size& monitor) {
  Devices devices;
  std::string reason;
  if (!devices.open(reason)) return open_framebuffer(reason, monitor);
  const auto& connected = devices.connected();
  if (connected.empty()) return fail(ZIRLEP3_SCREEN_NO_DISPLAY, "no monitor is connected to a DRM device");
  const auto count = static_cast<int>(connected.size());
  if (request_.display < 1 || request_.display > count)
    return fail(ZIRLEP3_SCREEN_NO_SUCH_MONITOR, "--display " + std::to_string(request_.display) +
                                                    ": there is no such monitor (" + std::to_string(count) +
                                                    " connected)");
  connector_ = connected[static_cast<std::size_t>(request_.display - 1)];
  const std::string path = devices.cards()[connector_.card].path;
  if (request_.mode_width > 0) {
    const ModeWish wish{request_.mode_width, request_.mode_height, request_.mode_refresh};
    fixed_mode_ = find_mode(connector_.listed, wish);
    if (fixed_mode_ < 0)
      return fail(ZIRLEP3_SCREEN_NO_SUCH_MODE, "--mode " + mode_name(wish.width, wish.height, wish.refresh_mhz) +
                                                   ": " + connector_.name + " does not list it (it lists " +
                                                   mode_names(connector_.listed) + ")");
  } else if (request_.native) {
    fixed_mode_ = preferred_mode(connector_.listed);
  }
  if (!connector_.crtc) return fail(ZIRLEP3_SCREEN_NO_DISPLAY, connector_.name + " has no CRTC to drive it");
  output_.bind(devices.take_card(connector_), connector_.id, connector_.crtc);
  // The first program to open the device may set modes; a second may not.
  if (!output_.is_master())
    return fail(ZIRLEP3_SCREEN_NO_DISPLAY,
                path + " is held by another program (a desktop or another picture on this VT)");
  if (!terminal_.open(reason)) return fail(ZIRLEP3_SCREEN_NO_DISPLAY, reason);
  if (!taken_) {
    if (!terminal_.take(reason)) return fail(ZIRLEP3_SCREEN_FAILED, reason);
    taken_ = true;
  }
  const int mode = fixed_mode_ >= 0 ? fixed_mode_ : preferred_mode(connector_.listed);
  const ListedMode& m = connector_.listed[static_cast<std::size_t>(mode)];
  monitor = {m.width, m.height};
  return ZIRLEP3_SCREEN_OK;
}

int KmsScreen::attach(const zirlep3_screen_frame& frame) {
  if (!taken_) return fail(ZIRLEP3_SCREEN_FAILED, "a picture was shown before the console was taken");
  surface_ = PixelView(frame.pixels, frame.width, frame.height);
  aspect_ = frame.aspect;
  mode_ = fixed_mode_ >= 0 ? fixed_mode_ : mode_for_picture(connector_.listed, frame.width, frame.height, aspect_);
  echo_.start(surface_);
  frame_current_ = false;
  // Nothing is shown yet: the picture is drawn next and goes to the screen
  // once it is complete, at the wait for a key or a cleared screen.
  return ZIRLEP3_SCREEN_OK;
}

bool KmsScreen::present() {
  if (framebuffer_.is_open()) return present_framebuffer();
  if (!surface_.pixels || mode_ < 0 || away_) return true;
  std::string reason;
  const drmModeModeInfo& mode = connector_.modes[static_cast<std::size_t>(mode_)];
  const screen::Size before = output_.size();
  if (!output_.prepare(mode, reason)) return fail(ZIRLEP3_SCREEN_FAILED, reason) == ZIRLEP3_SCREEN_OK;
  const bool new_buffer = !(before == output_.size());
  std::uint8_t* const origin = output_.pixels();
  const int pitch = output_.pitch();
  auto at = [&](int row) { return origin + static_cast<std::ptrdiff_t>(place_.y + row) * pitch + place_.x * 4; };
  if (!frame_current_ || new_buffer) {
    place_ = place_picture(surface_.width, surface_.height, aspect_, output_.size());
    screen::clear_around(origin, pitch, output_.size(), place_);
    screen::convert(surface_, {at(0), pitch, {place_.width, place_.height}, table_});
    frame_current_ = true;
    changed_ = {};
    if (!output_.scan_out(reason)) return fail(ZIRLEP3_SCREEN_FAILED, reason) == ZIRLEP3_SCREEN_OK;
    shown_ = true;
    return true;
  }
  if (changed_.first < changed_.end) {
    const screen::Span rows = screen::rows_showing(changed_, surface_.height, place_.height);
    if (rows.first < rows.end) {
      screen::convert(surface_, {at(rows.first), pitch, {place_.width, place_.height}, table_}, rows);
      output_.flush(place_.y + rows.first, place_.y + rows.end);
    }
    changed_ = {};
  }
  return true;
}

int KmsScreen::show() {
  frame_current_ = false;
  return present() ? ZIRLEP3_SCREEN_OK : ZIRLEP3_SCREEN_FAILED;
}

void KmsScreen::give_back() {
  output_.restore();
  shown_ = false;
  if (taken_) {
    // The device is let go before the VT shows text, so the console may set
    // its mode again as it redraws.
    output_.drop_master();
    terminal_.give_back();
    taken_ = false;
  }
}

void KmsScreen::release() {
  give_back();
  surface_ = {};
  echo_.start(PixelView());
}

bool KmsScreen::break_requested() const {
  return request_.break_requested && request_.break_requested(request_.context) != 0;
}

// A break ends the run at once, and the program leaves its screen to the end
// of the process; a VT left in graphics mode would be unusable until then and
// after, so the console is given back here first.
int KmsScreen::end_with_break() {
  if (request_.request_break) request_.request_break(request_.context);
  give_back();
  return ZIRLEP3_SCREEN_BREAK;
}

void KmsScreen::handle_switch() {
  switch (terminal_.pending_switch()) {
    case Terminal::Switch::Release: {
      // In graphics mode the console does not draw this VT when it comes
      // back, so the switch back shows the picture and no text before it.
      // Without it the switch still goes ahead, with the text shown first.
      std::string ignored;
      terminal_.enter_graphics(ignored);
      output_.drop_master();
      away_ = true;
      terminal_.allow_release();
      break;
    }
    case Terminal::Switch::Acquire: {
      terminal_.acknowledge_acquire();
      output_.take_master();
      away_ = false;
      // The other VT drew over the display: all of the picture is shown again.
      frame_current_ = false;
      present();
      break;
    }
    case Terminal::Switch::None: break;
  }
}

void KmsScreen::mark_changed(std::size_t index) {
  const int top = echo_.cell_top(index);
  changed_ = screen::joined(changed_, {top, top + screen::TextEcho::kCell});
}

int KmsScreen::handle(const Key& key) {
  switch (key.kind) {
    case Key::Kind::Break: return ZIRLEP3_SCREEN_BREAK;
    case Key::Kind::Enter:
    case Key::Kind::Escape: return ZIRLEP3_SCREEN_LINE;
    case Key::Kind::Backspace:
      if (echo_.length() > 0) {
        const std::size_t last = echo_.length() - 1;
        if (echo_.erase()) mark_changed(last);
      }
      break;
    case Key::Kind::Text:
      if (echo_.put(key.text)) mark_changed(echo_.length() - 1);
      break;
    case Key::Kind::Ignored: break;
  }
  return -1;
}

int KmsScreen::ReadLn() {
  if (break_requested()) return end_with_break();
  frame_current_ = false;
  if (!present()) {
    give_back();
    return ZIRLEP3_SCREEN_FAILED;
  }
  const int tty = terminal_.fd();
  for (;;) {
    // Keys left from the last read come first, one line at a time.
    while (!keys_.empty()) {
      const Key key = keys_.front();
      keys_.erase(keys_.begin());
      const int done = handle(key);
      if (done == ZIRLEP3_SCREEN_BREAK) return end_with_break();
      if (done >= 0) {
        present();
        return done;
      }
    }
    present();
    pollfd fds[2] = {{tty, POLLIN, 0}, {terminal_.switch_fd(), POLLIN, 0}};
    const int n = ::poll(fds, terminal_.switch_fd() >= 0 ? 2 : 1, kBreakPollMs);
    if (break_requested()) return end_with_break();
    if (n <= 0) continue;
    if (fds[1].revents & POLLIN) handle_switch();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    // One byte at a time: what is typed after the key that ends the line
    // stays queued on the terminal, for KeyPressed and then for the shell.
    unsigned char bytes[1];
    const ssize_t got = ::read(tty, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      give_back();
      return fail(ZIRLEP3_SCREEN_FAILED, "the terminal was closed");
    }
    decoder_.feed(bytes, static_cast<std::size_t>(got), keys_);
    if (decoder_.holding() && !readable(tty, kEscapeWaitMs)) decoder_.flush(keys_);
  }
}

bool KmsScreen::KeyPressed() {
  if (!keys_.empty() || decoder_.holding()) return true;
  return terminal_.fd() >= 0 && readable(terminal_.fd(), 0);
}

}  // namespace zirlep3::kms
