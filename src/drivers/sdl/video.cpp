// SPDX-License-Identifier: MIT
#include "drivers/sdl/video.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/sdl/display_loss.h"
#include "drivers/sdl/library_log.h"
#include "drivers/sdl/wayland_probe.h"
#include "drivers/x11/display_answer.h"
#include "util/printable.h"

namespace zirlep3::sdl {

namespace {

// An X server may drop a connection made just after another client left, so
// opening is tried a few times, briefly apart, before the display counts as
// missing.
constexpr int kOpenAttempts = 5;
constexpr Uint32 kRetryDelayMs = 20;

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool is_display(const char* driver) {
  return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

// The display as the environment names it, quoted, for a message on one line.
std::string named_display(bool x11, bool wayland) {
  std::string text;
  if (wayland) text = "WAYLAND_DISPLAY=" + quote(std::getenv("WAYLAND_DISPLAY"));
  if (x11) text += std::string(text.empty() ? "" : " or ") + "DISPLAY=" + quote(std::getenv("DISPLAY"));
  return text;
}

// Whether SDL may pick Wayland: SDL_VIDEODRIVER, when set, names the drivers it tries.
bool may_use_wayland() {
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  return !forced || !*forced || std::strstr(forced, "wayland") != nullptr;
}

// libwayland finds a compositor named by a relative WAYLAND_DISPLAY in
// XDG_RUNTIME_DIR; without that folder it cannot, and each try says so on
// standard error.
bool wayland_reachable() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return set("WAYLAND_SOCKET") || (name && name[0] == '/') || set("XDG_RUNTIME_DIR");
}

}  // namespace

namespace {

// The kinds of display the environment names and the module can use.
struct Displays {
  bool x11 = false;
  bool wayland = false;
};

// Leaves SDL X11 alone, whatever SDL_VIDEODRIVER says.
void only_x11(Displays& displays) {
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  displays.wayland = false;
}

// How long a display may take to answer before it counts as not there.
constexpr int kAnswerMs = 5000;

// The compositor's answer, asked in a process of its own: two bits.
constexpr unsigned kConnected = 1, kSeat = 2;
unsigned ask_seat() {
  const WaylandInfo compositor = ask_wayland(false);
  return (compositor.connected ? kConnected : 0) | (compositor.seat ? kSeat : 0);
}

bool break_asked(void* request) {
  const auto* r = static_cast<const zirlep3_screen_request*>(request);
  return r->break_requested && r->break_requested(r->context) != 0;
}

// Which displays may be tried: ZIRLEP3_SCREEN_OK, else why not with `reason`.
int choose_displays(Displays& displays, std::string& reason, const zirlep3_screen_request& request) {
  displays = {set("DISPLAY"), set("WAYLAND_DISPLAY")};
  if (!displays.x11 && !displays.wayland) {
    reason = "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return ZIRLEP3_SCREEN_NO_DISPLAY;
  }
  if (displays.wayland && !wayland_reachable()) {
    const std::string why = named_display(false, true) + " is set but XDG_RUNTIME_DIR is not, so the Wayland " +
                            "compositor cannot be reached";
    if (!displays.x11) {
      reason = why;
      return ZIRLEP3_SCREEN_NO_DISPLAY;
    }
    log_line((why + "; using DISPLAY").c_str());
    only_x11(displays);
  }
  // SDL 2.26 crashes while it starts on a Wayland compositor that offers no
  // seat (no keyboard, no pointer: a headless or kiosk compositor), so the
  // compositor is asked first. Without a seat, nobody could end the wait there
  // anyway: X11 is used when there is one, else there is no display.
  // Every display that may be tried is first asked whether it answers at
  // all, where a break can end the wait.
  const bool ask_compositor = displays.wayland && may_use_wayland();
  WaylandInfo compositor;
  unsigned answer = 0;
  std::string silent;
  switch (x11::await_displays(displays.x11, ask_compositor ? ask_seat : nullptr, answer, kAnswerMs, break_asked,
                              const_cast<zirlep3_screen_request*>(&request), silent)) {
    case x11::Answer::kBreak: return ZIRLEP3_SCREEN_BREAK;
    case x11::Answer::kSilent:
      reason = "the display " + named_display(silent == "DISPLAY", silent != "DISPLAY") + " did not answer within " +
               std::to_string(kAnswerMs / 1000) + " s";
      return ZIRLEP3_SCREEN_NO_DISPLAY;
    case x11::Answer::kAnswered: break;
  }
  compositor.connected = (answer & kConnected) != 0;
  compositor.seat = (answer & kSeat) != 0;
  if (ask_compositor && compositor.connected && !compositor.seat) {
    if (!displays.x11) {
      reason = "the Wayland compositor " + named_display(false, true) +
               " offers no seat (no keyboard, no pointer), and DISPLAY is not set";
      return ZIRLEP3_SCREEN_NO_DISPLAY;
    }
    only_x11(displays);
  }
  return ZIRLEP3_SCREEN_OK;
}

void prepare_sdl(const Displays& displays, bool windows_decorated) {
  // SIGINT is the program's break request, not a quit event: a break must
  // never pass for a closed window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A full-screen window has no decorations to draw, and the library that
  // draws them on Wayland has nothing to draw them with without a plugin.
  if (!windows_decorated || !libdecor_has_plugin()) SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
  // Only the kind of display that is there is tried, so SDL neither falls
  // back to a driver that shows nothing nor has the other kind's library
  // complain on standard error. SDL_VIDEODRIVER in the environment still wins.
  if (displays.x11 != displays.wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, displays.x11 ? "x11" : "wayland");
  // Before SDL starts: SDL's X11 driver puts a handler of its own in front and
  // at its end gives back the one it found, so the errors that come in while
  // it closes its connections (a late answer to the wake-up message SDL sends
  // on its second connection) are then still noted, not fatal.
  if (displays.x11) watch_x11();
}

// SDL 2.26 connects to the session bus as its video starts (for input
// methods and the screen saver), and libdbus 1.14, finding no bus named,
// looks for dbus-launch along the PATH to start one. Where no session bus is
// there to be found, the start is told so for as long as SDL starts.
class NoBusLaunch {
 public:
  NoBusLaunch() {
    if (set("DBUS_SESSION_BUS_ADDRESS")) return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
      struct stat bus {};
      if (::stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) return;
    }
    set_ = ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0;
  }
  ~NoBusLaunch() {
    if (set_) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  NoBusLaunch(const NoBusLaunch&) = delete;
  NoBusLaunch& operator=(const NoBusLaunch&) = delete;

 private:
  bool set_ = false;
};

}  // namespace

int open_video(std::string& reason, bool windows_decorated, const zirlep3_screen_request& request) {
  Displays displays;
  if (const int status = choose_displays(displays, reason, request); status != ZIRLEP3_SCREEN_OK) return status;
  prepare_sdl(displays, windows_decorated);
  const NoBusLaunch no_bus_launch;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      const char* driver = SDL_GetCurrentVideoDriver();
      if (is_display(driver)) {
        if (std::strcmp(driver, "x11") == 0) watch_x11();
        return ZIRLEP3_SCREEN_OK;
      }
      reason = std::string("SDL found no display, only its \"") + (driver ? driver : "") + "\" video driver";
      close_video();
      return ZIRLEP3_SCREEN_NO_DISPLAY;
    }
    if (attempt < kOpenAttempts) SDL_Delay(kRetryDelayMs);
  }
  reason = "the display " + named_display(displays.x11, displays.wayland) + " could not be opened: " + SDL_GetError();
  unwatch_x11();
  return ZIRLEP3_SCREEN_NO_DISPLAY;
}

void close_video() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  // Only now, for the same reason as in open_video().
  unwatch_x11();
}

}  // namespace zirlep3::sdl
