// SPDX-License-Identifier: MIT
// The program in a browser page: the page's query in place of the command
// line, the page's canvas and keyboard in place of the screen. The page calls
// zirlep3_web_run once per run and shows zirlep3_web_message when it is not 0.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "date/date_line.h"
#include "graphics/device.h"
#include "drivers/web/web_screen.h"
#include "run/options.h"
#include "run/run_sequence.h"
#include "run/web_query.h"

namespace {

using namespace zirlep3;

std::string g_message;

// What the run writes to a stream, kept as text for the page.
class TextStream {
 public:
  TextStream() : file_(open_memstream(&data_, &size_)) {}
  ~TextStream() {
    if (file_) std::fclose(file_);
    std::free(data_);
  }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  std::FILE* file() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return data_ ? std::string(data_, size_) : std::string{};
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

}  // namespace

// The page's two calls; the link names them as the module's exports, and
// this keeps the compiler from dropping them before it.
#define ZIRLEP3_WEB_EXPORT __attribute__((used))

extern "C" {

// Runs the program once with the page's query; returns its exit status.
ZIRLEP3_WEB_EXPORT int zirlep3_web_run(const char* query) {
  const QueryArguments arguments = query_arguments(query ? query : "");
  if (!arguments.error.empty()) {
    g_message = arguments.error + "\n";
    return kExitUsage;
  }
  TextStream out, err;
  if (!out.file() || !err.file()) return kExitNoGraphics;
  const ParseResult parsed = parse_options(arguments.args, out.file(), err.file());
  if (parsed.exit_status >= 0) {
    g_message = out.text() + err.text();
    return parsed.exit_status;
  }
  const Options& o = parsed.options;

  // The browser's local date unless the query gives one; read once, while the captions are drawn.
  const RunClock clock(o.date);

  web::WebScreen screen(o.adapter.kind == AdapterChoice::Kind::Native ? std::nullopt
                                                                     : std::optional<AdapterInfo>(adapter_for(o.adapter)));
  Device device(screen);
  DateStrings date;
  const int status = run_sequence(device, &screen, date, clock.get(), err.file());
  g_message = err.text();
  return status;
}

// What the last run wrote for the user: the error lines, or nothing.
ZIRLEP3_WEB_EXPORT const char* zirlep3_web_message() { return g_message.c_str(); }

}
