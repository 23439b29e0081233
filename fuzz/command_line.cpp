// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/options.h"

namespace zirlep3::fuzz {
namespace {

// More arguments than any real command line uses; the rest of the input is ignored.
constexpr std::size_t kMaxArgs = 32;

// Opened on the first call and kept for the life of the process, so repeated fuzz runs share one
// stream. Null if the open failed, which run_command_line checks before parsing.
std::FILE* help_sink() {
  static std::FILE* const stream = std::fopen("/dev/null", "w");
  return stream;
}

// What must hold for a command line the parser let through.
std::string check_accepted(const Options& o) {
  const AdapterChoice& a = o.adapter;
  if (a.kind == AdapterChoice::Kind::Native && !o.output.empty())
    return "accepted --size native together with --output";
  if (a.kind == AdapterChoice::Kind::Sized && (a.width < 1 || a.height < 1 || a.width > kMaxSide || a.height > kMaxSide))
    return "accepted a size outside 1.." + std::to_string(kMaxSide);
  if (o.display < 1) return "accepted a display below 1";
  if (o.date && !is_valid_date(*o.date)) return "accepted a date that is not in the calendar";
  if (!o.output.empty() && (o.window || o.list_displays || o.screen != ScreenChoice::Auto || o.mode))
    return "accepted --output with a screen option";
  if (o.mode) {
    const ModeRequest& m = *o.mode;
    // A refresh of 0 passes; only a negative one is rejected.
    if (m.width < 1 || m.height < 1 || m.width > kMaxSide || m.height > kMaxSide || m.refresh_mhz < 0)
      return "accepted a mode outside its ranges";
    // An accepted mode must come with a Sized adapter of the same size, so a 1920 x 1080 mode
    // needs a 1920 x 1080 adapter.
    if (a.kind != AdapterChoice::Kind::Sized || a.width != m.width || a.height != m.height)
      return "accepted a mode but draws at another size";
  }
  return {};
}

}  // namespace

std::string run_command_line(const std::uint8_t* data, std::size_t size) {
  // argv strings cannot hold a NUL, so NUL is where one argument ends.
  std::vector<std::string> args;
  // Empty input means no arguments, while a single NUL byte means two empty ones.
  if (size > 0) args.emplace_back();
  for (std::size_t i = 0; i < size && args.size() <= kMaxArgs; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back().push_back(static_cast<char>(data[i]));
  }
  // The loop stops once a 33rd argument has been started, which proves the 32nd is complete; that
  // empty extra one is dropped here.
  if (args.size() > kMaxArgs) args.resize(kMaxArgs);

  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* err = open_memstream(&buffer, &length);
  if (!err || !help_sink()) return "could not open the capture streams";
  const ParseResult parsed = parse_options(args, help_sink(), err);
  // open_memstream guarantees buffer and length only after a flush or close, so the stream is
  // closed before they are read. The buffer is then ours to free, once message holds a copy.
  std::fclose(err);
  const std::string message(buffer, length);
  std::free(buffer);

  // -1 means the options were accepted and the program would go on; 0 and 2 are statuses it would
  // exit with.
  switch (parsed.exit_status) {
    case -1:
      if (!message.empty()) return "accepted the command line but wrote to the error stream";
      return check_accepted(parsed.options);
    case 0:
      if (!message.empty()) return "help or version wrote to the error stream";
      return {};
    case 2: {
      // The first newline must also be the last character: "zirlep3: x\n" has it at 10 with size
      // 11 and passes. An empty message has none and fails.
      const std::size_t newline = message.find('\n');
      if (newline == std::string::npos || newline + 1 != message.size())
        return "a usage error is not exactly one line: '" + message + "'";
      if (message.rfind("zirlep3: ", 0) != 0) return "a usage error does not start with the program's name";
      return {};
    }
    default:
      return "unexpected exit status " + std::to_string(parsed.exit_status);
  }
}

}  // namespace zirlep3::fuzz
