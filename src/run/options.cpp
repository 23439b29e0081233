// SPDX-License-Identifier: MIT
#include "run/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "run/exit_status.h"
#include "util/printable.h"

namespace zirlep3 {

namespace {

bool ends_with_png(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".png";
}

bool is_special_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// WIDTHxHEIGHT with each side 1..kMaxSide; false for anything else.
bool parse_size(const std::string& text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  auto side = [](const std::string& digits, int& value) {
    if (digits.empty() || digits.size() > 5) return false;
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= kMaxSide;
  };
  return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

// Monitors are numbered from 1; anything but plain digits is no number.
bool parse_display(const std::string& text, int& display) {
  if (text.empty() || text.size() > 9) return false;
  display = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    display = display * 10 + (c - '0');
  }
  return true;
}

constexpr const char* kUsage =
    "Usage: zirlep3 [--window] [--display N] [--size WxH|native | --adapter vga|ega]\n"
    "               [--date DATE] [--verbose]\n"
    "  or:  zirlep3 --output FILE.png [--size WxH | --adapter vga|ega] [--date DATE]\n"
    "  or:  zirlep3 --list-displays\n";

constexpr const char* kDescription =
    "Draw a fixed test pattern for colour monitors: border, grid, centre circle, a\n"
    "fan of fifteen coloured wedges, four corner ring sets, captions and the date.\n"
    "Without --output it fills the screen until Enter or Escape is pressed.\n";

constexpr const char* kFooter =
    "--output cannot be used with --window, --display or --list-displays, nor --size\n"
    "with --adapter; --size native needs a monitor.\n"
    "\n"
    "Exit status: 0 normal run, 1 graphics could not be opened or the output was not\n"
    "written, 2 bad command line, 255 break (Ctrl+Break, Ctrl+C, SIGINT or SIGTERM).\n"
    "Examples:\n"
    "  zirlep3                                  full screen until Enter\n"
    "  zirlep3 --window --adapter ega           the 640 x 350 picture in a window\n"
    "  zirlep3 --output vga.png --date 1991-03-05\n"
    "\n"
    "The manual: man zirlep3.\n";

constexpr const char* kVersion =
    "zirlep3 " ZIRLEP3_VERSION "\n"
    "Copyright (C) 2026 the ZIRLEP3 authors\n"
    "License: MIT (see the LICENSE file, or /usr/share/doc/zirlep3/copyright).\n";

// The help's option list, from the options as declared: the tag in two
// columns, the description wrapped beside it to fit 80 columns.
std::string option_list(const CLI::App& app) {
  constexpr std::size_t kColumn = 24, kWidth = 80;
  std::string text = "Options:\n";
  for (const CLI::Option* opt : app.get_options()) {
    std::string tag = "  ";
    for (const std::string& name : opt->get_snames()) tag += "-" + name + ", ";
    for (const std::string& name : opt->get_lnames()) tag += "--" + name + ", ";
    tag.resize(tag.size() - 2);
    if (opt->get_expected_max() > 0) tag += " " + opt->get_type_name();
    // A tag too long for its column puts the description on the next line.
    std::string line = tag.size() + 2 <= kColumn ? tag + std::string(kColumn - tag.size(), ' ')
                                                 : tag + "\n" + std::string(kColumn, ' ');
    std::size_t used = kColumn;
    bool first = true;
    std::string word;
    std::istringstream words(opt->get_description());
    while (words >> word) {
      if (!first && used + 1 + word.size() > kWidth) {
        line += "\n" + std::string(kColumn, ' ');
        used = kColumn;
      } else if (!first) {
        line += ' ';
        ++used;
      }
      line += word;
      used += word.size();
      first = false;
    }
    text += line + "\n";
  }
  return text;
}

// The first argument that is no option of `app`, gives a flag a value or
// leaves an option without one, in the program's own words; "" when every
// argument is well formed. `stop` is set at --help or --version, which act at
// once as they are met.
std::string first_bad_argument(const CLI::App& app, const std::vector<std::string>& args, std::string& stop) {
  auto find = [&](const std::string& name) -> const CLI::Option* {
    for (const CLI::Option* opt : app.get_options())
      if (opt->check_name(name)) return opt;
    return nullptr;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return i + 1 < args.size() ? "unexpected argument '" + args[i + 1] + "'" : "";
    if (arg.size() < 2 || arg[0] != '-') return "unexpected argument '" + arg + "'";
    const bool is_long = arg[1] == '-';
    const std::size_t equals = is_long ? arg.find('=') : std::string::npos;
    const std::string name = is_long ? arg.substr(0, equals) : arg.substr(0, 2);
    const CLI::Option* opt = find(name);
    if (!opt) return "unrecognized option '" + (is_long ? name : arg) + "'";
    const bool takes_value = opt->get_expected_max() > 0;
    if (name == "-h" || name == "--help" || name == "--version") {
      if (equals != std::string::npos) return "option '" + name + "' takes no value";
      stop = name == "--version" ? "--version" : "--help";
      return "";
    }
    const bool attached = is_long ? equals != std::string::npos : arg.size() > 2;
    if (!takes_value && attached)
      return is_long ? "option '" + name + "' takes no value" : "unrecognized option '" + arg + "'";
    if (takes_value && !attached && ++i == args.size()) return "option '" + name + "' needs a value";
  }
  return "";
}

}  // namespace

// Help, version and the list of monitors go to a stream that may fail (a
// full disk, a closed pipe): that is said in one line, and the run fails.
int finish_standard_output(std::FILE* out, std::FILE* err) {
  if (std::fflush(out) == 0 && !std::ferror(out)) return kExitOk;
  const int error = errno;
  std::fprintf(err, "zirlep3: cannot write to standard output: %s\n", error ? std::strerror(error) : "write error");
  return kExitNoGraphics;
}

ParseResult parse_options(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  ParseResult result;
  Options& o = result.options;
  // The library reads the values into place; the help, the version and every
  // message are the program's own, so none of its wording reaches the user.
  CLI::App app{"", "zirlep3"};
  app.set_help_flag();
  app.allow_windows_style_options(false);
  // A repeated option is refused after parsing, with a message that says so plainly.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  bool help = false, version = false;
  std::string date, adapter, size, display;
  app.add_flag("-h,--help", help, "Print this help and exit");
  app.add_flag("--version", version, "Print the version, the copyright and the licence");
  auto* output_opt = app.add_option("-o,--output", o.output,
                                    "Write the picture to FILE.png instead of the screen ('-' for standard "
                                    "output, but never a terminal)")
                         ->type_name("FILE");
  auto* date_opt = app.add_option("--date", date, "Show this date (YYYY-MM-DD, 0001-01-01 to 9999-12-31) instead of today")
                       ->type_name("DATE");
  auto* adapter_opt = app.add_option("--adapter", adapter, "vga (640 x 480, the default) or ega (640 x 350)")
                          ->type_name("vga|ega");
  auto* size_opt = app.add_option("--size", size,
                                  "Draw at WIDTHxHEIGHT with square pixels, each side 1 to 16384, or native: "
                                  "the monitor's own resolution (screen only)")
                       ->type_name("WxH|native");
  auto* window_opt = app.add_flag("--window", o.window, "Show a resizable window instead of full screen");
  auto* display_opt = app.add_option("--display", display, "Show on monitor N (numbered from 1)")
                          ->type_name("N");
  auto* list_opt = app.add_flag("--list-displays", o.list_displays, "List the monitors and exit");
  app.add_flag("--verbose", o.verbose, "When graphics cannot be opened, also say why");
  // Conflicts are checked after parsing rather than declared to the library,
  // which would print them into every line of --help.
  const std::pair<CLI::Option*, CLI::Option*> conflicts[] = {
      {size_opt, adapter_opt}, {output_opt, window_opt}, {output_opt, display_opt}, {output_opt, list_opt}};

  auto fail = [&](std::string message) {
    // Arguments are quoted into the message and may hold any byte; a line
    // break or other control character among them must not split or garble
    // the one line of the error.
    std::fprintf(err, "zirlep3: %s (see --help)\n", printable(message).c_str());
    result.exit_status = kExitUsage;
    return result;
  };
  std::string stop;
  if (std::string bad = first_bad_argument(app, args, stop); !bad.empty()) return fail(bad);
  if (stop == "--help") {
    std::fputs((kUsage + ("\n" + std::string(kDescription)) + "\n" + option_list(app) + "\n" + kFooter).c_str(),
               out);
    result.exit_status = finish_standard_output(out, err);
    return result;
  }
  if (stop == "--version") {
    std::fputs(kVersion, out);
    result.exit_status = finish_standard_output(out, err);
    return result;
  }
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError&) {
    // Every argument was checked above; this is a case that check missed.
    return fail("the command line cannot be read");
  }
  for (const CLI::Option* opt : {output_opt, date_opt, adapter_opt, size_opt, display_opt})
    if (opt->count() > 1) return fail(opt->get_name() + " is given more than once");
  for (const auto& [first, second] : conflicts)
    if (*first && *second) return fail(first->get_name() + " cannot be used with " + second->get_name());

  if (*date_opt) {
    o.date = parse_iso_date(date);
    if (!o.date) return fail("--date: '" + date + "' is not a calendar date of the form YYYY-MM-DD");
  }
  if (*adapter_opt) {
    if (adapter == "vga")
      o.adapter = AdapterChoice::vga();
    else if (adapter == "ega")
      o.adapter = AdapterChoice::ega();
    else
      return fail("--adapter: '" + adapter + "' is not vga or ega");
  }
  if (*size_opt) {
    if (size == "native") {
      if (*output_opt) return fail("--size native needs a monitor and cannot be used with --output");
      o.adapter = AdapterChoice::native();
    } else if (int width = 0, height = 0; parse_size(size, width, height)) {
      o.adapter = AdapterChoice::sized(width, height);
    } else {
      return fail("--size: '" + size + "' is not WIDTHxHEIGHT with each side from 1 to 16384, or native");
    }
  }
  if (*display_opt) {
    if (!parse_display(display, o.display)) return fail("--display: '" + display + "' is not a monitor number");
    if (o.display < 1) return fail("--display: monitors are numbered from 1");
  }
  if (*output_opt) {
    if (o.output.empty()) return fail("--output: the file name is empty");
    if (o.output != "-" && !ends_with_png(o.output) && !is_special_file(o.output))
      return fail("--output: '" + o.output + "' does not end in .png");
    // A picture's bytes would garble the terminal and help nobody.
    if (o.output == "-" && ::isatty(::fileno(out)))
      return fail("--output -: not writing a PNG picture to a terminal; redirect standard output");
  }
  return result;
}

}  // namespace zirlep3
