// SPDX-License-Identifier: MIT
#include "run/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "run/exit_status.h"
#include "run/help_text.h"
#include "util/printable.h"
#include "util/stream_name.h"

namespace zirlep3 {

namespace {

// The options, in the order --help lists them.
enum Id : int {
  kHelp, kVersion, kOutput, kDate, kAdapter, kSize, kScreen, kMode, kWindow, kDisplay, kListDisplays, kVerbose,
  kRestoreConsole, kIdCount
};

// getopt_long returns this plus the id for a long option, above every
// character it returns for a short one.
constexpr int kLongCode = 256;

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kLongCode + kHelp},
    {"version", no_argument, nullptr, kLongCode + kVersion},
    {"output", required_argument, nullptr, kLongCode + kOutput},
    {"date", required_argument, nullptr, kLongCode + kDate},
    {"adapter", required_argument, nullptr, kLongCode + kAdapter},
    {"size", required_argument, nullptr, kLongCode + kSize},
    {"screen", required_argument, nullptr, kLongCode + kScreen},
    {"mode", required_argument, nullptr, kLongCode + kMode},
    {"window", no_argument, nullptr, kLongCode + kWindow},
    {"display", required_argument, nullptr, kLongCode + kDisplay},
    {"list-displays", no_argument, nullptr, kLongCode + kListDisplays},
    {"verbose", no_argument, nullptr, kLongCode + kVerbose},
    {"restore-console", no_argument, nullptr, kLongCode + kRestoreConsole},
    {nullptr, 0, nullptr, 0},
};
static_assert(std::size(kLongOptions) == kIdCount + 1);

// '+' stops at the first argument that is no option, so the first bad one is
// the one named; ':' tells a missing value apart from an unknown option.
constexpr char kShortOptions[] = "+:ho:";

// Each pair cannot be given together; the first pair found is named.
constexpr std::pair<Id, Id> kConflicts[] = {
    {kSize, kAdapter},   {kMode, kSize},          {kMode, kAdapter}, {kOutput, kWindow},
    {kOutput, kDisplay}, {kOutput, kListDisplays}, {kOutput, kScreen}, {kOutput, kMode},
    {kRestoreConsole, kOutput}, {kRestoreConsole, kListDisplays}, {kRestoreConsole, kWindow},
    {kRestoreConsole, kDisplay}, {kRestoreConsole, kScreen}, {kRestoreConsole, kMode},
    {kRestoreConsole, kSize}, {kRestoreConsole, kAdapter}, {kRestoreConsole, kDate},
};

constexpr int kMaxRefreshHz = 1000;

std::string long_name(int id) { return std::string("--") + kLongOptions[id].name; }

bool takes_value(int id) { return kLongOptions[id].has_arg == required_argument; }

// What the command line held: the last value of each option and how often it was given.
struct Scan {
  std::string values[kIdCount];
  int counts[kIdCount] = {};
  int stop = kIdCount;  // kHelp or kVersion, which act as soon as they are met

  bool given(int id) const { return counts[id] > 0; }
};

// The option getopt_long found in `arg`, or -1 with `error` in the program's
// words. getopt_long also takes the start of a long name ("--out"); only
// whole names are accepted, so that a new option never changes what an old
// command line means.
int option_in(int code, std::string_view arg, std::string& error) {
  if (!arg.starts_with("--")) {
    if (code == 'h') return kHelp;
    if (code == 'o') return kOutput;
    error = code == ':' ? "option '" + std::string(arg.substr(0, 2)) + "' needs a value"
                        : "unrecognized option '" + std::string(arg) + "'";
    return -1;
  }
  const std::string_view name = arg.substr(0, arg.find('='));
  for (int id = 0; id < kIdCount; ++id) {
    if (name.substr(2) != kLongOptions[id].name) continue;
    if (code == kLongCode + id) return id;
    // A known name can be wrong in one way only, which the option itself
    // tells; C libraries differ in the code they return for each (a value
    // given to a flag is '?' in glibc, ':' in mingw's).
    error = "option '" + std::string(name) + (takes_value(id) ? "' needs a value" : "' takes no value");
    return -1;
  }
  error = "unrecognized option '" + std::string(name) + "'";
  return -1;
}

// Reads the arguments in order up to the first bad one, which is returned in
// the program's words; "" when they are all well formed.
std::string scan_arguments(const std::vector<std::string>& args, Scan& scan) {
  // getopt_long wants writable strings and a null pointer after the last.
  std::vector<std::string> words = args;
  static char program[] = "zirlep3";
  std::vector<char*> argv{program};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  opterr = 0;
  optind = 0;  // from the start, whatever an earlier parse left behind
  for (;;) {
    const int at = optind > 0 ? optind : 1;
    const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) return optind < argc ? "unexpected argument '" + std::string(argv[optind]) + "'" : "";
    std::string error;
    const int id = option_in(code, argv[at], error);
    if (id < 0) return error;
    ++scan.counts[id];
    if (takes_value(id)) scan.values[id] = optarg;
    if (id == kHelp || id == kVersion) {
      scan.stop = id;
      return "";
    }
  }
}

// A repeated value would silently replace the first; conflicting options
// would leave one of them unheeded.
std::string check_combinations(const Scan& scan) {
  for (int id = 0; id < kIdCount; ++id)
    if (takes_value(id) && scan.counts[id] > 1) return long_name(id) + " is given more than once";
  for (const auto& [first, second] : kConflicts)
    if (scan.given(first) && scan.given(second)) return long_name(first) + " cannot be used with " + long_name(second);
  return "";
}

// Plain decimal digits from `low` to `high`; no sign, space or exponent.
bool parse_number(std::string_view text, int low, int high, int& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  unsigned number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size() || number < unsigned(low) || number > unsigned(high))
    return false;
  value = static_cast<int>(number);
  return true;
}

// WIDTHxHEIGHT with each side 1..kMaxSide.
bool parse_size(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  return x != std::string_view::npos && parse_number(text.substr(0, x), 1, kMaxSide, width) &&
         parse_number(text.substr(x + 1), 1, kMaxSide, height);
}

bool ends_with_png(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return tail == ".png";
}

std::string bad_value(int id, const std::string& value, const char* what) {
  return long_name(id) + ": '" + value + "' " + what;
}

std::string read_picture_size(const Scan& scan, Options& o) {
  if (scan.given(kAdapter)) {
    const std::string& adapter = scan.values[kAdapter];
    if (adapter == "vga")
      o.adapter = AdapterChoice::vga();
    else if (adapter == "ega")
      o.adapter = AdapterChoice::ega();
    else
      return bad_value(kAdapter, adapter, "is not vga or ega");
  }
  if (scan.given(kSize)) {
    const std::string& size = scan.values[kSize];
    int width = 0, height = 0;
    if (size == "native") {
      if (scan.given(kOutput)) return "--size native needs a monitor and cannot be used with --output";
      o.adapter = AdapterChoice::native();
    } else if (parse_size(size, width, height)) {
      o.adapter = AdapterChoice::sized(width, height);
    } else {
      return bad_value(kSize, size, "is not WIDTHxHEIGHT with each side from 1 to 16384, or native");
    }
  }
  return "";
}

// A rate in hertz with up to three decimals, "60" or "59.94", as millihertz
// from 1 Hz to kMaxRefreshHz.
bool parse_rate(std::string_view text, int& millihertz) {
  const std::size_t dot = text.find('.');
  int whole = 0;
  if (!parse_number(text.substr(0, dot), 0, kMaxRefreshHz, whole)) return false;
  int fraction = 0;
  if (dot != std::string_view::npos) {
    const std::string_view decimals = text.substr(dot + 1);
    if (decimals.empty() || decimals.size() > 3 || !parse_number(decimals, 0, 999, fraction)) return false;
    for (std::size_t i = decimals.size(); i < 3; ++i) fraction *= 10;
  }
  millihertz = whole * 1000 + fraction;
  return millihertz >= 1000 && millihertz <= kMaxRefreshHz * 1000;
}

// WIDTHxHEIGHT, then @HZ or nothing; the picture is drawn at the mode's size.
std::string read_mode(const Scan& scan, Options& o) {
  if (!scan.given(kMode)) return "";
  const std::string_view text = scan.values[kMode];
  const std::size_t at = text.find('@');
  ModeRequest mode;
  if (!parse_size(text.substr(0, at), mode.width, mode.height) ||
      (at != std::string_view::npos && !parse_rate(text.substr(at + 1), mode.refresh_mhz)))
    return bad_value(kMode, scan.values[kMode],
                     "is not WIDTHxHEIGHT or WIDTHxHEIGHT@HZ with each side from 1 to 16384 and HZ from 1 "
                     "to 1000 with up to three decimals");
  o.mode = mode;
  o.adapter = AdapterChoice::sized(mode.width, mode.height);
  return "";
}

std::string read_screen(const Scan& scan, Options& o) {
  if (!scan.given(kDisplay) && !scan.given(kScreen)) return "";
  if (scan.given(kDisplay)) {
    const std::string& display = scan.values[kDisplay];
    if (!parse_number(display, 0, 999999999, o.display)) return bad_value(kDisplay, display, "is not a monitor number");
    if (o.display < 1) return "--display: monitors are numbered from 1";
  }
  if (scan.given(kScreen)) {
    const std::string& screen = scan.values[kScreen];
    if (screen == "auto")
      o.screen = ScreenChoice::Auto;
    else if (screen == "desktop")
      o.screen = ScreenChoice::Desktop;
    else if (screen == "console")
      o.screen = ScreenChoice::Console;
    else
      return bad_value(kScreen, screen, "is not auto, desktop or console");
  }
  return "";
}

std::string read_output(const Scan& scan, bool out_is_terminal, Options& o) {
  if (!scan.given(kOutput)) return "";
  o.output = scan.values[kOutput];
  if (o.output.empty()) return "--output: the file name is empty";
  if (o.output != "-" && !ends_with_png(o.output) && !names_a_stream(o.output))
    return bad_value(kOutput, o.output, "does not end in .png");
  // A picture's bytes would garble the terminal and help nobody.
  if (o.output == "-" && out_is_terminal)
    return "--output -: not writing a PNG picture to a terminal; redirect standard output";
  return "";
}

// Each value in the form its option takes; the first that is not is named.
std::string read_values(const Scan& scan, bool out_is_terminal, Options& o) {
  if (scan.given(kDate)) {
    o.date = parse_iso_date(scan.values[kDate]);
    if (!o.date) return bad_value(kDate, scan.values[kDate], "is not a calendar date of the form YYYY-MM-DD");
  }
  std::string error = read_picture_size(scan, o);
  if (error.empty()) error = read_mode(scan, o);
  if (error.empty()) error = read_screen(scan, o);
  if (error.empty()) error = read_output(scan, out_is_terminal, o);
  o.window = scan.given(kWindow);
  o.list_displays = scan.given(kListDisplays);
  o.verbose = scan.given(kVerbose);
  o.restore_console = scan.given(kRestoreConsole);
  return error;
}

}  // namespace

// Help, version and the list of monitors go to a stream that may fail (a
// full disk, a closed pipe): that is said in one line, and the run fails.
int finish_standard_output(std::FILE* out, std::FILE* err) {
  if (std::fflush(out) == 0 && !std::ferror(out)) return kExitOk;
  const int error = errno;
  // Whole lines by fputs: no printf, which would bring its formatter into the browser's module.
  const std::string line =
      std::string("zirlep3: cannot write to standard output: ") + (error ? std::strerror(error) : "write error") + "\n";
  std::fputs(line.c_str(), err);
  return kExitNoGraphics;
}

ParseResult read_options(const std::vector<std::string>& args, bool out_is_terminal) {
  ParseResult result;
  Scan scan;
  std::string error = scan_arguments(args, scan);
  if (error.empty() && scan.stop != kIdCount) {
    result.out = scan.stop == kHelp ? kHelpText : kVersionText;
    result.exit_status = kExitOk;
    return result;
  }
  if (error.empty()) error = check_combinations(scan);
  if (error.empty()) error = read_values(scan, out_is_terminal, result.options);
  if (!error.empty()) {
    // Arguments are quoted into the message and may hold any byte; a line
    // break or other control character among them must not split or garble
    // the one line of the error.
    result.err = "zirlep3: " + printable(error) + " (see --help)\n";
    result.exit_status = kExitUsage;
  }
  return result;
}

ParseResult parse_options(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  ParseResult result = read_options(args, ::isatty(::fileno(out)));
  if (!result.err.empty()) {
    std::fputs(result.err.c_str(), err);
  } else if (result.exit_status >= 0) {
    std::fwrite(result.out.data(), 1, result.out.size(), out);
    result.exit_status = finish_standard_output(out, err);
  }
  return result;
}

}  // namespace zirlep3
