// SPDX-License-Identifier: MIT
#include "run/module_screen.h"

#include "graphics/graphics.h"

namespace zirlep3 {

namespace {

int break_requested(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }
void request_break(void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

}  // namespace

ModuleScreen::ModuleScreen(const zirlep3_screen_entry_points& entry, const AdapterChoice& choice, int display,
                           bool window, std::atomic<bool>& break_flag)
    : entry_(entry), choice_(choice), break_flag_(break_flag) {
  request_.display = display;
  request_.window = window ? 1 : 0;
  request_.native = choice.kind == AdapterChoice::Kind::Native ? 1 : 0;
  request_.context = &break_flag_;
  request_.break_requested = break_requested;
  request_.request_break = request_break;
  request_.reason = reason_;
  request_.reason_size = sizeof reason_;
}

ModuleScreen::~ModuleScreen() {
  if (screen_) entry_.close(screen_);
}

int ModuleScreen::open() {
  int status = ZIRLEP3_SCREEN_FAILED;
  if (!screen_) screen_ = entry_.open(&request_, &status);
  return screen_ ? ZIRLEP3_SCREEN_OK : status;
}

int ModuleScreen::list(std::FILE* out) { return entry_.list_displays(&request_, out); }

std::int16_t ModuleScreen::detect(AdapterInfo& adapter) {
  std::int32_t width = 0, height = 0;
  if (!screen_ || entry_.start(screen_, &width, &height) != ZIRLEP3_SCREEN_OK) return grNotDetected;
  adapter = adapter_for(choice_, width, height);
  return grOk;
}

void ModuleScreen::attach(Surface& surface, const ModeInfo& mode) {
  if (!screen_) return;
  const zirlep3_screen_frame frame{surface.pixels.data(), surface.width, surface.height, mode.aspect};
  entry_.attach(screen_, &frame);
}

// The device only shows, releases and waits on a screen it detected; the
// checks keep a call out of turn from reaching the module without one.
void ModuleScreen::show() {
  if (screen_) entry_.show(screen_);
}

void ModuleScreen::release() {
  if (screen_) entry_.release(screen_);
}

Console::Read ModuleScreen::ReadLn() {
  switch (screen_ ? entry_.read_line(screen_) : ZIRLEP3_SCREEN_FAILED) {
    case ZIRLEP3_SCREEN_LINE: return Read::Line;
    case ZIRLEP3_SCREEN_BREAK: return Read::Break;
    default: break;
  }
  wait_failed_ = true;
  return Read::Failed;
}

bool ModuleScreen::KeyPressed() { return screen_ && entry_.key_pressed(screen_) != 0; }

}  // namespace zirlep3
