// SPDX-License-Identifier: MIT
#include "drivers/sdl/wayland_probe.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zirlep3::sdl {

namespace {

struct Probe {
  WaylandInfo info;
  bool bind_outputs = false;
  wl_registry* registry = nullptr;
  std::vector<wl_output*> bound;
};

// The current mode's size as the monitor shows it: a quarter turn swaps the sides.
bool quarter_turned(int32_t transform) {
  return transform == WL_OUTPUT_TRANSFORM_90 || transform == WL_OUTPUT_TRANSFORM_270 ||
         transform == WL_OUTPUT_TRANSFORM_FLIPPED_90 || transform == WL_OUTPUT_TRANSFORM_FLIPPED_270;
}

struct OutputState {
  WaylandOutput output;
  bool turned = false;
};

// The listeners are called from libwayland's C code, so no exception may
// leave them: a name that cannot be stored is left out.
void on_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char* make,
                 const char* model, int32_t transform) noexcept {
  auto* state = static_cast<OutputState*>(data);
  state->output.x = x;
  state->output.y = y;
  state->turned = quarter_turned(transform);
  try {
    state->output.make = make ? make : "";
    state->output.model = model ? model : "";
  } catch (...) {
    state->output.make.clear();
    state->output.model.clear();
  }
}

void on_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t refresh) noexcept {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* state = static_cast<OutputState*>(data);
  state->output.width = width;
  state->output.height = height;
  state->output.refresh_mhz = refresh;
}

void on_done(void*, wl_output*) noexcept {}
void on_scale(void*, wl_output*, int32_t) noexcept {}
void on_name(void*, wl_output*, const char*) noexcept {}
void on_description(void*, wl_output*, const char*) noexcept {}

const wl_output_listener kOutputListener{on_geometry, on_mode, on_done, on_scale, on_name, on_description};

// A monitor that cannot be kept track of is left out.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) noexcept {
  auto* probe = static_cast<Probe*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0) probe->info.seat = true;
  if (probe->bind_outputs && std::strcmp(interface, wl_output_interface.name) == 0) {
    try {
      probe->bound.reserve(probe->bound.size() + 1);
    } catch (...) {
      return;
    }
    // Version 2 has all this asks for; newer events are not needed.
    auto* output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
    if (output) probe->bound.push_back(output);
  }
}

void on_global_remove(void*, wl_registry*, uint32_t) noexcept {}

const wl_registry_listener kRegistryListener{on_global, on_global_remove};

}  // namespace

WaylandInfo ask_wayland(bool outputs) {
  // A socket handed over in WAYLAND_SOCKET can be taken only once, and it is SDL's.
  if (const char* handed = std::getenv("WAYLAND_SOCKET"); handed && *handed) return {};
  Probe probe;
  probe.bind_outputs = outputs;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return {};
  probe.registry = wl_display_get_registry(display);
  if (probe.registry && wl_registry_add_listener(probe.registry, &kRegistryListener, &probe) == 0 &&
      wl_display_roundtrip(display) >= 0) {
    probe.info.connected = true;
    if (!probe.bound.empty()) {
      std::vector<std::unique_ptr<OutputState>> states;
      for (wl_output* output : probe.bound) {
        states.push_back(std::make_unique<OutputState>());
        wl_output_add_listener(output, &kOutputListener, states.back().get());
      }
      if (wl_display_roundtrip(display) >= 0) {
        for (const auto& state : states) {
          WaylandOutput o = state->output;
          if (state->turned) std::swap(o.width, o.height);
          probe.info.outputs.push_back(std::move(o));
        }
      }
    }
  }
  for (wl_output* output : probe.bound) wl_output_destroy(output);
  if (probe.registry) wl_registry_destroy(probe.registry);
  wl_display_disconnect(display);
  return probe.info;
}

}  // namespace zirlep3::sdl
