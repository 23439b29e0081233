// SPDX-License-Identifier: MIT
#pragma once

#include <xf86drmMode.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/screen/edid.h"
#include "drivers/kms/mode_choice.h"

namespace zirlep3::kms {

using screen::MonitorIdentity;
using screen::read_edid;

// A connector with a monitor on it, as the kernel reports it.
struct Connector {
  std::size_t card = 0;          // index into Devices::cards()
  std::uint32_t id = 0;
  std::string name;              // "HDMI-A-1", "Virtual-1"
  MonitorIdentity monitor;       // from its EDID, where it has one
  int width_mm = 0;
  int height_mm = 0;
  std::vector<drmModeModeInfo> modes;  // as listed, the preferred one usually first
  std::vector<ListedMode> listed;      // the same, for choosing
  bool lit = false;                    // a CRTC shows something on it now
  drmModeModeInfo current{};           // its mode, when lit
  std::uint32_t crtc = 0;              // the CRTC to drive it with
};

// A DRM device (card) that can set modes.
struct Card {
  std::string path;  // "/dev/dri/card0"
  int fd = -1;
};

// The DRM devices and their connected connectors, in the order of the cards'
// numbers and of each card's own list: what --display N counts.
class Devices {
 public:
  Devices() = default;
  ~Devices();
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  // Opens every card; false when none could be, with why in `reason`. With
  // `identify`, each monitor's EDID is read for its name.
  bool open(std::string& reason, bool identify = false);
  const std::vector<Connector>& connected() const { return connected_; }
  const std::vector<Card>& cards() const { return cards_; }
  // Closes every card but the one holding `keep`, which the caller takes over.
  int take_card(const Connector& keep);

 private:
  void add_connectors(std::size_t card);

  std::vector<Card> cards_;
  std::vector<Connector> connected_;
  bool identify_ = false;
};

// A mode's refresh rate in millihertz, from its timings (59940 for a
// 59.94 Hz mode that the kernel rounds to 60); the kernel's whole hertz where
// the timings are not given.
int refresh_of(const drmModeModeInfo& mode);

// One line per connected connector: number, name, the monitor's name and
// size, the preferred and the current mode; with `every_mode`, each mode it
// lists on a line of its own below.
void list_connectors(const std::vector<Connector>& connectors, bool every_mode, std::FILE* out);

}  // namespace zirlep3::kms
