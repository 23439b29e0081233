// SPDX-License-Identifier: MIT
// The module's table of entry points and the one symbol it exports. Each entry
// point catches whatever the C++ code inside throws: an exception must never
// unwind into the program, which holds a C++ library of its own.

#include <cstdio>
#include <exception>
#include <new>
#include <type_traits>

#include "drivers/console/kms_screen.h"

// Offers a KmsScreen through a table of plain functions, so that a program can drive it without
// its C++ types. open makes a zirlep3_screen, the handle that the later calls take, and close
// deletes it, after which the handle must not be used. Work on the screen runs through guarded,
// which turns an exception into a status and puts its text in the request's reason buffer.
#define ZIRLEP3_EXPORT __attribute__((visibility("default")))

struct zirlep3_screen {
  explicit zirlep3_screen(const zirlep3_screen_request& request) : screen(request) {}
  zirlep3::kms::KmsScreen screen;
};

namespace {

using zirlep3::kms::KmsScreen;

// A request without a buffer loses the reason but the caller still gets the status. snprintf cuts
// a long text to reason_size and still ends it with a null.
void write_reason(const zirlep3_screen_request* request, const char* reason) {
  if (!request || !request->reason || request->reason_size == 0) return;
  std::snprintf(request->reason, request->reason_size, "%s", reason);
}

// Runs `body`; an exception becomes ZIRLEP3_SCREEN_FAILED with its text as the reason.
template <typename Body>
int guarded(const zirlep3_screen_request* request, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    write_reason(request, "out of memory");
  } catch (const std::exception& e) {
    write_reason(request, e.what());
  } catch (...) {
    write_reason(request, "the console driver failed");
  }
  return ZIRLEP3_SCREEN_FAILED;
}

int list_displays(const zirlep3_screen_request* request, FILE* out) {
  return guarded(request, [&] { return KmsScreen::list(*request, out); });
}

zirlep3_screen* open(const zirlep3_screen_request* request, int* status) {
  // Declared outside the lambda so that a screen whose open fails or throws can be deleted below;
  // if the constructor throws, it stays null and the delete does nothing.
  zirlep3_screen* screen = nullptr;
  const int result = guarded(request, [&] {
    screen = new zirlep3_screen(*request);
    return screen->screen.open();
  });
  if (status) *status = result;
  if (result == ZIRLEP3_SCREEN_OK) return screen;
  delete screen;
  return nullptr;
}

int start(zirlep3_screen* s, int32_t* monitor_width, int32_t* monitor_height) {
  return guarded(&s->screen.request(), [&] {
    // Starts as zeros, so a start that fails without setting it reports 0 x 0; an exception leaves
    // the caller's numbers untouched.
    zirlep3::display::Size monitor{};
    const int status = s->screen.start(monitor);
    if (monitor_width) *monitor_width = monitor.width;
    if (monitor_height) *monitor_height = monitor.height;
    return status;
  });
}

int attach(zirlep3_screen* s, const zirlep3_screen_frame* frame) {
  return guarded(&s->screen.request(), [&] { return s->screen.attach(*frame); });
}

int show(zirlep3_screen* s) {
  return guarded(&s->screen.request(), [&] { return s->screen.show(); });
}

void release(zirlep3_screen* s) {
  guarded(&s->screen.request(), [&] {
    s->screen.release();
    return ZIRLEP3_SCREEN_OK;
  });
}

int read_line(zirlep3_screen* s) {
  return guarded(&s->screen.request(), [&] { return s->screen.read_line(); });
}

int key_pressed(zirlep3_screen* s) {
  const int result = guarded(&s->screen.request(), [&] { return s->screen.key_pressed() ? 1 : 0; });
  // The result is a plain yes or no: any status other than 1 reads as no key.
  return result == 1 ? 1 : 0;
}

void close(zirlep3_screen* s) {
  guarded(&s->screen.request(), [&] {
    delete s;
    return ZIRLEP3_SCREEN_OK;
  });
}

// Filled by position, so the functions must stay in the order of the struct's members.
constexpr zirlep3_screen_entry_points kEntryPoints{
    ZIRLEP3_SCREEN_VERSION,
    sizeof(zirlep3_screen_entry_points),
    sizeof(zirlep3_screen_request),
    sizeof(zirlep3_screen_frame),
    list_displays,
    open,
    start,
    attach,
    show,
    release,
    read_line,
    key_pressed,
    close,
};

}  // namespace

extern "C" ZIRLEP3_EXPORT const zirlep3_screen_entry_points* zirlep3_screen_entry(void) { return &kEntryPoints; }

static_assert(std::is_same_v<decltype(&zirlep3_screen_entry), zirlep3_screen_entry_fn>);
