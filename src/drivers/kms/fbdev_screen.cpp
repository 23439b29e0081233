// SPDX-License-Identifier: MIT
// The console screen on the firmware's framebuffer, where there is no DRM
// device: its one mode is the monitor's, and the picture is placed in it.

#include "drivers/kms/kms_screen.h"

namespace zirlep3::kms {

int KmsScreen::open_framebuffer(const std::string& no_drm, screen::Size& monitor) {
  std::string reason;
  if (!framebuffer_.open(reason)) return fail(ZIRLEP3_SCREEN_NO_DISPLAY, no_drm + ", and " + reason);
  if (request_.display != 1)
    return fail(ZIRLEP3_SCREEN_NO_SUCH_MONITOR, "--display " + std::to_string(request_.display) +
                                                    ": there is no such monitor (1 framebuffer, " +
                                                    framebuffer_.name() + ")");
  const screen::Size size = framebuffer_.size();
  if (request_.mode_width > 0 &&
      (request_.mode_width != size.width || request_.mode_height != size.height || request_.mode_refresh != 0))
    return fail(ZIRLEP3_SCREEN_NO_SUCH_MODE,
                "--mode " + mode_name(request_.mode_width, request_.mode_height, request_.mode_refresh) + ": " +
                    framebuffer_.name() + " has one mode, " + mode_name(size.width, size.height, 0));
  if (!terminal_.open(reason)) return fail(ZIRLEP3_SCREEN_NO_DISPLAY, reason);
  if (!taken_) {
    if (!terminal_.take(reason)) return fail(ZIRLEP3_SCREEN_FAILED, reason);
    taken_ = true;
  }
  // The console draws into this framebuffer too: not while the picture is there.
  if (!terminal_.enter_graphics(reason)) return fail(ZIRLEP3_SCREEN_FAILED, reason);
  table_ = framebuffer_.table();
  monitor = size;
  return ZIRLEP3_SCREEN_OK;
}

int KmsScreen::list_framebuffer(const zirlep3_screen_request& request, const std::string& no_drm, std::FILE* out) {
  FbdevOutput framebuffer;
  std::string reason;
  if (!framebuffer.open(reason)) return KmsScreen(request).fail(ZIRLEP3_SCREEN_NO_DISPLAY, no_drm + ", and " + reason);
  std::fprintf(out, "1  %s  %s framebuffer, %s\n", framebuffer.name().c_str(), framebuffer.id().c_str(),
               framebuffer.mode_text().c_str());
  return ZIRLEP3_SCREEN_OK;
}

// The one place where a frame goes into the framebuffer: output rows `rows`
// of the placed picture, then seen.
void KmsScreen::convert_to_framebuffer(screen::Span rows) {
  std::uint8_t* origin = framebuffer_.pixels() + static_cast<std::ptrdiff_t>(place_.y + rows.first) *
                                                     framebuffer_.pitch() + place_.x * 4;
  screen::convert(surface_, {origin, framebuffer_.pitch(), {place_.width, place_.height}, table_}, rows);
  framebuffer_.flush(place_.y + rows.first, place_.y + rows.end);
}

bool KmsScreen::present_framebuffer() {
  if (!surface_.pixels || away_) return true;
  if (!frame_current_) {
    place_ = place_picture(surface_.width, surface_.height, aspect_, framebuffer_.size());
    screen::clear_around(framebuffer_.pixels(), framebuffer_.pitch(), framebuffer_.size(), place_);
    framebuffer_.flush(0, place_.y);
    framebuffer_.flush(place_.y + place_.height, framebuffer_.size().height);
    convert_to_framebuffer({0, place_.height});
    frame_current_ = true;
    changed_ = {};
    shown_ = true;
    return true;
  }
  if (changed_.first < changed_.end) {
    const screen::Span rows = screen::rows_showing(changed_, surface_.height, place_.height);
    if (rows.first < rows.end) convert_to_framebuffer(rows);
    changed_ = {};
  }
  return true;
}

}  // namespace zirlep3::kms
