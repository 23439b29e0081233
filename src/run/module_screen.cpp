// SPDX-License-Identifier: MIT
#include "run/module_screen.h"

#include "graphics/graphics.h"
#include "run/exit_status.h"

namespace zirlep3 {

namespace {

// The module calls these through plain C; none of them can throw.
int break_requested(void* flag) noexcept { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }
void request_break(void* flag) noexcept { static_cast<std::atomic<bool>*>(flag)->store(true); }
void write_log_line(void*, const char* line) noexcept { std::fprintf(stderr, "zirlep3: %s\n", line); }

}  // namespace

int exit_status_for_screen(int status) {
  switch (status) {
    case ZIRLEP3_SCREEN_OK: return kExitOk;
    case ZIRLEP3_SCREEN_NO_SUCH_MONITOR:
    case ZIRLEP3_SCREEN_NO_SUCH_MODE: return kExitUsage;
    case ZIRLEP3_SCREEN_BREAK: return kExitBreak;
    default: return kExitNoGraphics;  // no display, lost, failed, or an answer this program does not know
  }
}

// The request holds pointers into this object (reason_) and to the caller's break flag, so the
// object must stay where it is and the flag must outlive it.
ModuleScreen::ModuleScreen(const zirlep3_screen_entry_points& module, const AdapterChoice& choice, int display,
                           bool window, std::atomic<bool>& break_flag, bool verbose)
    : module_(module), choice_(choice), break_flag_(break_flag) {
  request_.display = display;
  request_.window = window ? 1 : 0;
  request_.native = choice.kind == AdapterChoice::Kind::Native ? 1 : 0;
  request_.context = &break_flag_;
  request_.break_requested = break_requested;
  request_.request_break = request_break;
  request_.reason = reason_;
  request_.reason_size = sizeof reason_;
  request_.log = verbose ? write_log_line : nullptr;
}

ModuleScreen::~ModuleScreen() {
  // Tests screen_ alone, not usable(): a screen that stopped after opening still has to be closed.
  if (screen_) module_.close(screen_);
}

int ModuleScreen::open() {
  if (screen_) return ZIRLEP3_SCREEN_OK;
  // Preset to a failure, so a module that returns no screen and leaves the status alone is not
  // taken for a success.
  int status = ZIRLEP3_SCREEN_FAILED;
  zirlep3_screen_monitor monitor{};
  screen_ = module_.open(&request_, &monitor, &status);
  if (!screen_) return status;
  // The adapter can only be settled now, since the choice may depend on the monitor's size;
  // detect() hands out this stored copy.
  adapter_ = adapter_for(choice_, monitor.width, monitor.height);
  return ZIRLEP3_SCREEN_OK;
}

int ModuleScreen::list_displays(std::FILE* out, bool every_mode) {
  // Needs no open() first, as the module gets only the request and the stream.
  request_.verbose = every_mode ? 1 : 0;
  return module_.list_displays(&request_, out);
}

int ModuleScreen::restore_console() {
  // This entry point may be null; the reason then goes into the buffer the module itself would
  // fill, so reason() serves both cases.
  if (!module_.restore_console) {
    std::snprintf(reason_, sizeof reason_, "%s", "this screen driver has no console to give back");
    return ZIRLEP3_SCREEN_FAILED;
  }
  return module_.restore_console(&request_);
}

void ModuleScreen::ask_mode(int width, int height, int refresh_mhz) {
  request_.mode_width = width;
  request_.mode_height = height;
  request_.mode_refresh = refresh_mhz;
}

void ModuleScreen::stop_on(int status) {
  // The first failure wins: if show() fails and something later reports another status, stopped_
  // keeps the one from show().
  if (status != ZIRLEP3_SCREEN_OK && stopped_ == ZIRLEP3_SCREEN_OK) stopped_ = status;
}

std::int16_t ModuleScreen::detect(AdapterInfo& adapter) {
  if (!usable()) return grNotDetected;
  adapter = adapter_;
  return grOk;
}

std::int16_t ModuleScreen::attach(Surface& surface, const ModeInfo& mode) {
  if (!usable()) return grError;
  const zirlep3_screen_frame frame{surface.pixels.data(), surface.width, surface.height, mode.aspect};
  stop_on(module_.attach(screen_, &frame));
  // Asked again because stop_on() may just have marked the screen as stopped.
  return usable() ? grOk : grError;
}

// The device only shows, releases and waits on a screen it detected; the
// checks keep a call out of turn from reaching the module without one.
void ModuleScreen::show() {
  if (usable()) stop_on(module_.show(screen_));
}

void ModuleScreen::release() {
  if (usable()) module_.release(screen_);
}

Console::Read ModuleScreen::ReadLn() {
  if (!usable()) return Read::Failed;
  // A line or a break leaves the screen usable. Any other status ends in Failed and is recorded by
  // stop_on(), except ZIRLEP3_SCREEN_OK, which it ignores.
  switch (const int status = module_.ReadLn(screen_)) {
    case ZIRLEP3_SCREEN_LINE: return Read::Line;
    case ZIRLEP3_SCREEN_BREAK: return Read::Break;
    default: stop_on(status); return Read::Failed;
  }
}

// A stopped screen answers false, the same as no key; only ReadLn() tells the caller of the
// failure.
bool ModuleScreen::KeyPressed() { return usable() && module_.KeyPressed(screen_) != 0; }

}  // namespace zirlep3
