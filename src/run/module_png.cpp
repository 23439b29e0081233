// SPDX-License-Identifier: MIT
#include "run/module_png.h"

#include "graphics/graphics.h"

namespace zirlep3 {

namespace {

// The context is the address of cancel_ that release() puts in the request; its const, cast away
// there to fit the pointer, comes back here, so the flag is only read.
int cancelled(void* context) { return static_cast<const std::atomic<bool>*>(context)->load() ? 1 : 0; }

}  // namespace

std::int16_t ModulePng::detect(AdapterInfo& adapter) {
  adapter = adapter_;
  return grOk;
}

std::int16_t ModulePng::attach(Surface& surface, const ModeInfo& mode) {
  // Only the address is kept, so the surface must outlive the release() that reads its pixels.
  surface_ = &surface;
  mode_ = mode;
  return grOk;
}

void ModulePng::release() {
  // Without an attach(), or on a second call, nothing is written and the earlier result stands.
  if (!surface_) return;
  char reason[512] = "";
  // The pixel is as much taller than wide as the mode's aspect ratio says.
  const zirlep3_png_request request{path_.c_str(), surface_->pixels.data(), surface_->width, surface_->height,
                                    10000, mode_.aspect, const_cast<std::atomic<bool>*>(&cancel_), cancelled,
                                    reason, sizeof reason};
  written_ = module_.write_png(&request) == 0;
  error_ = written_ ? "" : (reason[0] ? reason : "the picture was not written");
  surface_ = nullptr;
}

}  // namespace zirlep3
