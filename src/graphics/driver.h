// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "graphics/modes.h"
#include "graphics/surface.h"

namespace zirlep3 {

// Where the picture goes: a screen or an image file. The device talks to its
// driver through this interface only.
class Driver {
 public:
  virtual ~Driver() = default;

  // Looks for the adapter. Returns grOk and fills `adapter`, or a negative
  // result code when there is nothing to draw on.
  virtual std::int16_t detect(AdapterInfo& adapter) = 0;
  // A mode was entered; `surface` holds the picture until the next mode entry
  // or until release(). Returns grOk, or the negative result code of a driver
  // that cannot show the mode (the device is then closed).
  virtual std::int16_t attach(Surface& surface, const ModeInfo& mode) = 0;
  // The surface was cleared and should be seen as it is now.
  virtual void show() = 0;
  // Graphics are closed; the surface is valid for the duration of the call.
  virtual void release() = 0;
};

}  // namespace zirlep3
