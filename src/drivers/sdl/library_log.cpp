// SPDX-License-Identifier: MIT
#include "drivers/sdl/library_log.h"

#include <SDL.h>
#include <dirent.h>
#include <wayland-client.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zirlep3::sdl {

namespace {

// Messages from both libraries pass through one formatter to the log held in these two globals,
// which stay null until route_library_logs() runs. With no log set, lines are dropped. The plugin
// check stands apart and reads only the environment and a folder.
void (*g_log)(void*, const char*) = nullptr;
void* g_context = nullptr;

// One line from a library: its name, then its text without the line end.
void forward(const char* library, const char* text) noexcept {
  if (!g_log) return;
  char line[512];
  std::snprintf(line, sizeof line, "%s: %s", library, text);
  for (std::size_t n = std::strlen(line); n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'); --n)
    line[n - 1] = '\0';
  g_log(g_context, line);
}

void on_sdl_log(void*, int, SDL_LogPriority, const char* message) noexcept { forward("SDL", message); }

void on_wayland_log(const char* format, va_list arguments) noexcept {
  // Keeps at most 447 characters; with the 12 of "libwayland: " that makes 459, so forward() cuts
  // nothing more.
  char text[448];
  std::vsnprintf(text, sizeof text, format, arguments);
  forward("libwayland", text);
}

}  // namespace

void route_library_logs(const zirlep3_screen_request& request) {
  g_log = request.log;
  // Only the pointer is kept, so the context must stay valid while messages can still come.
  g_context = request.context;
  SDL_LogSetOutputFunction(on_sdl_log, nullptr);
  wl_log_set_handler_client(on_wayland_log);
}

void log_line(const char* line) {
  if (g_log) g_log(g_context, line);
}

bool libdecor_has_plugin() {
  const char* folder = std::getenv("LIBDECOR_PLUGIN_DIR");
  if (!folder || !*folder) folder = ZIRLEP3_LIBDECOR_PLUGIN_DIR;
  DIR* dir = ::opendir(folder);
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::size_t n = std::strlen(entry->d_name);
    // Needs something before the ending: "a.so" counts, ".so" and "a.so.1" do not.
    if (n > 3 && std::strcmp(entry->d_name + n - 3, ".so") == 0) found = true;
  }
  ::closedir(dir);
  return found;
}

}  // namespace zirlep3::sdl
