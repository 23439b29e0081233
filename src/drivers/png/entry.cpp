// SPDX-License-Identifier: MIT
// The PNG module's table of entry points and the one symbol it exports.

#include <cstdio>
#include <exception>
#include <new>
#include <type_traits>

#include "drivers/png/png_driver.h"
#include "drivers/png_module.h"

namespace {

void say(const zirlep3_png_request& request, const char* reason) {
  if (request.reason && request.reason_size > 0) std::snprintf(request.reason, request.reason_size, "%s", reason);
}

// Nothing of C++ may unwind into the program, which holds a C++ library of its own.
int write_png(const zirlep3_png_request* request) noexcept {
  try {
    zirlep3::png::PngOptions options;
    options.pixels_per_unit_x = request->pixels_per_unit_x;
    options.pixels_per_unit_y = request->pixels_per_unit_y;
    options.cancelled = request->cancelled;
    options.cancel_context = request->context;
    const zirlep3::png::PngSource picture{request->pixels, request->width, request->height};
    const std::string error = zirlep3::png::write_png_file(request->path, picture, options);
    if (error.empty()) return 0;
    say(*request, error.c_str());
  } catch (const std::bad_alloc&) {
    say(*request, "out of memory");
  } catch (const std::exception& e) {
    say(*request, e.what());
  } catch (...) {
    say(*request, "the PNG writer failed");
  }
  return 1;
}

constexpr zirlep3_png_entry_points kEntryPoints{
    ZIRLEP3_PNG_VERSION, sizeof(zirlep3_png_entry_points), sizeof(zirlep3_png_request), write_png};

}  // namespace

extern "C" __attribute__((visibility("default"))) const zirlep3_png_entry_points* zirlep3_png_entry(void) {
  return &kEntryPoints;
}

static_assert(std::is_same_v<decltype(&zirlep3_png_entry), zirlep3_png_entry_fn>);
