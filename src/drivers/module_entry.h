// SPDX-License-Identifier: MIT
#pragma once

// The plain-C table of entry points of a module, made from one C++ class of
// the module's own. Each entry point catches whatever the C++ code inside
// throws: an exception must never unwind into the program, which holds a C++
// library of its own.
//
// The class `Screen` is made from the request and has, named as the table's
// entry points are,
//   static int list_displays(const zirlep3_screen_request&, std::FILE*), or a list function is given;
//   int open(display-sized `Size&` monitor); int attach(const zirlep3_screen_frame&);
//   int show(); void release(); int ReadLn(); bool KeyPressed();
//   const zirlep3_screen_request& request() const;
// and, where it takes the terminal, static int restore_console(const zirlep3_screen_request&).
// The handle the program holds is that object itself.

#include <cstdio>
#include <exception>
#include <new>

#include "drivers/screen_module.h"

#define ZIRLEP3_MODULE_EXPORT __attribute__((visibility("default")))

namespace zirlep3::module_entry {

inline void write_reason(const zirlep3_screen_request* request, const char* reason) {
  if (!request || !request->reason || request->reason_size == 0) return;
  std::snprintf(request->reason, request->reason_size, "%s", reason);
}

using ListFn = int (*)(const zirlep3_screen_request& request, std::FILE* out);

// `Screen` is the module's class, `Size` what its open() reports the monitor
// in, `failed` the reason given for an exception that says nothing, and
// `list` what lists the monitors (the class's own list_displays() unless given).
template <typename Screen, typename Size, const char* failed, ListFn list = &Screen::list_displays>
struct Table {
  // Runs `body`; an exception becomes ZIRLEP3_SCREEN_FAILED with its text as the reason.
  template <typename Body>
  static int guarded(const zirlep3_screen_request* request, Body body) noexcept {
    try {
      return body();
    } catch (const std::bad_alloc&) {
      write_reason(request, "out of memory");
    } catch (const std::exception& e) {
      write_reason(request, e.what());
    } catch (...) {
      write_reason(request, failed);
    }
    return ZIRLEP3_SCREEN_FAILED;
  }

  static Screen& of(zirlep3_screen* s) { return *reinterpret_cast<Screen*>(s); }
  template <typename Body>
  static int guarded(zirlep3_screen* s, Body body) noexcept {
    return guarded(&of(s).request(), body);
  }

  static int list_displays(const zirlep3_screen_request* request, std::FILE* out) {
    return guarded(request, [&] { return list(*request, out); });
  }

  static zirlep3_screen* open(const zirlep3_screen_request* request, zirlep3_screen_monitor* monitor,
                              int* status) {
    Screen* screen = nullptr;
    const int result = guarded(request, [&] {
      screen = new Screen(*request);
      Size size{};
      const int opened = screen->open(size);
      if (monitor) *monitor = {size.width, size.height};
      return opened;
    });
    if (status) *status = result;
    if (result == ZIRLEP3_SCREEN_OK) return reinterpret_cast<zirlep3_screen*>(screen);
    delete screen;
    return nullptr;
  }

  static int attach(zirlep3_screen* s, const zirlep3_screen_frame* frame) {
    return guarded(s, [&] { return of(s).attach(*frame); });
  }

  static int show(zirlep3_screen* s) {
    return guarded(s, [&] { return of(s).show(); });
  }

  static void release(zirlep3_screen* s) {
    guarded(s, [&] {
      of(s).release();
      return ZIRLEP3_SCREEN_OK;
    });
  }

  static int ReadLn(zirlep3_screen* s) {
    return guarded(s, [&] { return of(s).ReadLn(); });
  }

  static int KeyPressed(zirlep3_screen* s) {
    return guarded(s, [&] { return of(s).KeyPressed() ? 1 : 0; }) == 1 ? 1 : 0;
  }

  static void close(zirlep3_screen* s) {
    // The screen's copy of the request goes with it; the reason buffer is the program's.
    const zirlep3_screen_request request = of(s).request();
    guarded(&request, [&] {
      delete &of(s);
      return ZIRLEP3_SCREEN_OK;
    });
  }

  // A class that takes the terminal also gives it back on its own,
  //   static int restore_console(const zirlep3_screen_request&);
  // the table of any other has no such entry point.
  static int restore_console(const zirlep3_screen_request* request) {
    return guarded(request, [&] { return Screen::restore_console(*request); });
  }
  using RestoreFn = int (*)(const zirlep3_screen_request*);
  static constexpr RestoreFn kRestoreConsole = [] {
    if constexpr (requires(const zirlep3_screen_request& r) { Screen::restore_console(r); })
      return RestoreFn{&Table::restore_console};
    else
      return RestoreFn{nullptr};
  }();

  static constexpr zirlep3_screen_entry_points kEntryPoints{
      ZIRLEP3_SCREEN_VERSION,
      sizeof(zirlep3_screen_entry_points),
      sizeof(zirlep3_screen_request),
      sizeof(zirlep3_screen_frame),
      sizeof(zirlep3_screen_monitor),
      list_displays,
      open,
      attach,
      show,
      release,
      ReadLn,
      KeyPressed,
      close,
      kRestoreConsole,
  };
};

}  // namespace zirlep3::module_entry
