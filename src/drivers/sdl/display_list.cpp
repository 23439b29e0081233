// SPDX-License-Identifier: MIT
#include "drivers/sdl/display_list.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/screen/refresh_rate.h"
#include "drivers/sdl/wayland_probe.h"
#include "util/printable.h"

namespace zirlep3::sdl {

namespace {

struct Monitor {
  std::string name;
  int width = 0, height = 0;
  int refresh_mhz = 0;
  int x = 0, y = 0;
};

bool useful(const std::string& word) { return !word.empty() && word != "none" && word != "unknown"; }

// The output's make and model, leaving out what the compositor fills in for "nothing known".
std::string make_and_model(const WaylandOutput& output) {
  std::string name;
  for (const std::string& word : {output.make, output.model})
    if (useful(word)) name += (name.empty() ? "" : " ") + word;
  return name;
}

// The compositor's description of the monitor SDL numbers `index`: the one at
// the same place on the desktop, else the one in the same place in the list.
const WaylandOutput* output_for(const std::vector<WaylandOutput>& outputs, int index, const SDL_Rect& bounds) {
  const WaylandOutput* found = nullptr;
  int matches = 0;
  for (const WaylandOutput& o : outputs)
    if (o.x == bounds.x && o.y == bounds.y) found = (++matches == 1) ? &o : nullptr;
  if (matches == 1) return found;
  return index < static_cast<int>(outputs.size()) ? &outputs[static_cast<std::size_t>(index)] : nullptr;
}

// Monitor `index` as SDL and, where there is one, the compositor describe it.
Monitor describe(int index, const std::vector<WaylandOutput>& outputs) {
  Monitor m;
  const char* name = SDL_GetDisplayName(index);
  m.name = name ? name : "";
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(index, &mode) == 0) {
    m.width = mode.w;
    m.height = mode.h;
    m.refresh_mhz = mode.refresh_rate * 1000;
  }
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(index, &bounds) == 0) {
    m.x = bounds.x;
    m.y = bounds.y;
  }
  if (const WaylandOutput* o = output_for(outputs, index, bounds)) {
    if (o->width > 0 && o->height > 0) {
      m.width = o->width;
      m.height = o->height;
    }
    if (o->refresh_mhz > 0) m.refresh_mhz = o->refresh_mhz;
    if (!useful(m.name) && !make_and_model(*o).empty()) m.name = make_and_model(*o);
  }
  return m;
}

}  // namespace

void list_displays(std::FILE* out) {
  const char* driver = SDL_GetCurrentVideoDriver();
  // SDL gives a Wayland monitor's size in the desktop's scaled units and names
  // it after its model alone, often "none"; the compositor says more.
  // Names come from the display server: printable() keeps control characters
  // in them from the terminal.
  std::vector<WaylandOutput> outputs;
  if (driver && std::strcmp(driver, "wayland") == 0) outputs = ask_wayland(true).outputs;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    const Monitor m = describe(i, outputs);
    std::string line = std::to_string(i + 1) + "  " + (m.name.empty() ? std::string("(unnamed)") : printable(m.name)) +
                       "  " + std::to_string(m.width) + "x" + std::to_string(m.height);
    if (m.refresh_mhz > 0) line += " @ " + screen::refresh_text(m.refresh_mhz) + " Hz";
    line += " at " + std::to_string(m.x) + "," + std::to_string(m.y);
    std::fprintf(out, "%s\n", line.c_str());
  }
}

}  // namespace zirlep3::sdl
