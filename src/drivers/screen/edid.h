// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zirlep3::screen {

// What a monitor says of itself in its EDID block.
struct MonitorIdentity {
  bool valid = false;    // the block has EDID's header and a right checksum
  std::string maker;     // the three-letter manufacturer code, e.g. "RHT"
  std::string name;      // the display name descriptor, "" when there is none
};

MonitorIdentity read_edid(const std::uint8_t* data, std::size_t size);

}  // namespace zirlep3::screen
