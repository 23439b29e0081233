// SPDX-License-Identifier: MIT
#include "drivers/png/png_driver.h"

#include "graphics/graphics.h"
#include "drivers/png/png_file.h"

namespace zirlep3 {

std::int16_t PngDriver::detect(AdapterInfo& adapter) {
  adapter = adapter_;
  return grOk;
}

void PngDriver::attach(Surface& surface, const ModeInfo& mode) {
  surface_ = &surface;
  mode_ = mode;
}

void PngDriver::release() {
  if (!surface_) return;
  // The pixel is as much taller than wide as the mode's aspect ratio says.
  const PngOptions options{10000, mode_.aspect, cancel_};
  error_ = write_png_file(path_, *surface_, options);
  written_ = error_.empty();
  surface_ = nullptr;
}

}  // namespace zirlep3
