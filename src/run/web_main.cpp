// SPDX-License-Identifier: MIT
// The program in a browser page: the page's query in place of the command
// line, the page's canvas and keyboard in place of the screen. The page calls
// zirlep3_web_run once per run and shows zirlep3_web_message when it is not 0,
// or when the run did not come back at all.
#include <optional>
#include <string>
#include <utility>

#include "date/date_line.h"
#include "graphics/device.h"
#include "drivers/web/web_screen.h"
#include "run/options.h"
#include "run/run_sequence.h"
#include "run/web_query.h"

// The browser's local date as ((year * 100 + month) * 100 + day) * 10 + day
// of the week (0 = Sunday), from the page's clock and time zone.
extern "C" __attribute__((import_module("page"), import_name("local_date"))) int page_local_date();

namespace {

using namespace zirlep3;

std::string g_message;

// The browser's local date, read when the captions are drawn.
class PageClock final : public Clock {
 public:
  void GetDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
               std::uint16_t& day_of_week) const override {
    const int date = page_local_date();
    day_of_week = static_cast<std::uint16_t>(date % 10);
    day = static_cast<std::uint16_t>(date / 10 % 100);
    month = static_cast<std::uint16_t>(date / 1000 % 100);
    year = static_cast<std::uint16_t>(date / 100000);
  }
};

}  // namespace

// The page's calls; the link names them as the module's exports, and this
// keeps the compiler from dropping them before it.
#define ZIRLEP3_WEB_EXPORT __attribute__((used))

namespace {

// The page's query read as the command line's options, into `options`;
// returns the exit status when the run ends here, or -1. Kept out of
// zirlep3_web_run, whose every line the waits make larger and slower
// (Asyncify), since this part never waits.
[[gnu::noinline]] int read_query(const char* query, Options& options) {
  const QueryArguments arguments = query_arguments(query ? query : "");
  if (!arguments.error.empty()) {
    g_message = arguments.error + "\n";
    return kExitUsage;
  }
  // No option the query reaches writes a PNG picture, so standard output is
  // taken for no terminal.
  ParseResult parsed = read_options(arguments.args, false);
  if (parsed.exit_status >= 0) {
    g_message = std::string(parsed.out) + parsed.err;
    return parsed.exit_status;
  }
  options = std::move(parsed.options);
  // A picture too large for the memory the page may have stops the run where
  // it is (the module has no exceptions to unwind it); the page then shows
  // this line, which is the program's for the same case.
  g_message = out_of_memory_line(options.adapter);
  return -1;
}

}  // namespace

extern "C" {

// Runs the program once with the page's query; returns its exit status.
ZIRLEP3_WEB_EXPORT int zirlep3_web_run(const char* query) {
  Options o;
  if (const int status = read_query(query, o); status >= 0) return status;
  std::string err;

  const PageClock page_clock;
  const std::optional<FixedClock> fixed_clock =
      o.date ? std::optional<FixedClock>(FixedClock(*o.date)) : std::nullopt;
  const Clock& clock = fixed_clock ? static_cast<const Clock&>(*fixed_clock) : page_clock;

  web::WebScreen screen(o.adapter.kind == AdapterChoice::Kind::Native ? std::nullopt
                                                                     : std::optional<AdapterInfo>(adapter_for(o.adapter)));
  int status;
  // A picture of the canvas's own size is drawn again, from the start, when the
  // canvas changes size while the run waits: the screen ends the wait for it.
  do {
    Device device(screen);
    DateStrings date;
    status = run_sequence(device, &screen, date, clock, err);
  } while (screen.take_new_size());
  g_message = std::move(err);
  return status;
}

// What the last run wrote for the user: the error lines, or nothing.
ZIRLEP3_WEB_EXPORT const char* zirlep3_web_message() { return g_message.c_str(); }

}
