// SPDX-License-Identifier: MIT
#include "drivers/png/png_driver.h"

#include <unistd.h>

#include "graphics/graphics.h"
#include "util/file_writer.h"
#include "util/printable.h"

namespace zirlep3::png {

// Joins the PNG encoder to the file writer: the encoder goes in as a callback that fills a sink,
// and a failure's reason comes back prefixed with the target. PngDriver remembers the surface in
// attach() and writes it only in release().
std::string write_png_file(const std::string& path, const PngSource& surface, const PngOptions& options) {
  const ContentWriter encode = [&](ByteSink& sink) { return encode_png(sink, surface, options); };
  CancelCheck cancelled;
  // With neither the flag nor the callback set, `cancelled` stays empty.
  if (options.cancel || options.cancelled)
    cancelled = [&] {
      return (options.cancel && options.cancel->load()) || (options.cancelled && options.cancelled(options.cancel_context));
    };
  // A file really named - has to be given as ./- instead.
  if (path == "-") {
    const std::string reason = write_to_descriptor(STDOUT_FILENO, encode, cancelled);
    return reason.empty() ? reason : "cannot write to standard output: " + reason;
  }
  const std::string reason = write_file(path, encode, cancelled);
  return reason.empty() ? reason : "cannot write " + quote(path) + ": " + reason;
}

std::int16_t PngDriver::detect(AdapterInfo& adapter) {
  adapter = adapter_;
  return grOk;
}

std::int16_t PngDriver::attach(Surface& surface, const ModeInfo& mode) {
  surface_ = &surface;
  mode_ = mode;
  return grOk;
}

void PngDriver::release() {
  // A second release() finds no surface, so it neither writes again nor changes error_ and
  // written_.
  if (!surface_) return;
  // The pixel is as much taller than wide as the mode's aspect ratio says.
  const PngOptions options{10000, mode_.aspect, cancel_};
  error_ = write_png_file(path_, png_source(*surface_), options);
  written_ = error_.empty();
  surface_ = nullptr;
}

}  // namespace zirlep3::png
