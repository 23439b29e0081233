// SPDX-License-Identifier: MIT
#include "run/options.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "graphics/exit_status.h"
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

constexpr const char* kDescription =
    "ZIRLEP3 draws a fixed test pattern for colour monitors: border, grid, centre circle, a fan of\n"
    "fifteen coloured wedges, four corner ring sets, captions and the date. Without --output it\n"
    "fills the screen until Enter is pressed.";

constexpr const char* kFooter =
    "Exit status: 0 normal run, 1 graphics could not be opened or the output file was not written,\n"
    "2 bad command line, 255 break (Ctrl+Break, Ctrl+C, SIGINT or SIGTERM).\n"
    "Examples:\n"
    "  zirlep3                                  full screen until Enter\n"
    "  zirlep3 --window --adapter ega           the 640 x 350 picture in a window\n"
    "  zirlep3 --output vga.png --date 1991-03-05";

}  // namespace

ParseResult parse_options(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  ParseResult result;
  Options& o = result.options;
  CLI::App app{kDescription, "zirlep3"};
  app.footer(kFooter);
  app.set_version_flag("--version", "zirlep3 " ZIRLEP3_VERSION);
  // A repeated option is refused after parsing, with a message that says so plainly.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  std::string date, adapter, size;
  auto* output_opt = app.add_option("-o,--output", o.output,
                                    "Write the picture to FILE.png instead of the screen ('-' for standard output)")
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
  auto* display_opt = app.add_option("--display", o.display, "Show on monitor N (numbered from 1)")
                          ->type_name("N");
  auto* list_opt = app.add_flag("--list-displays", o.list_displays, "List the monitors and exit");
  app.add_flag("--verbose", o.verbose, "When graphics cannot be opened, also say why");
  // Conflicts are checked after parsing rather than declared to the library,
  // which would print them into every line of --help.
  const std::pair<CLI::Option*, CLI::Option*> conflicts[] = {
      {size_opt, adapter_opt}, {output_opt, window_opt}, {output_opt, display_opt}, {output_opt, list_opt}};

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  auto fail = [&](std::string message) {
    // Arguments are quoted into the message and may hold any byte; a line
    // break or other control character among them must not split or garble
    // the one line of the error.
    std::fprintf(err, "zirlep3: %s (see --help)\n", printable(message).c_str());
    result.exit_status = kExitUsage;
    return result;
  };
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    result.exit_status = kExitOk;
    return result;
  } catch (const CLI::CallForVersion&) {
    std::fprintf(out, "%s\n", app.version().c_str());
    result.exit_status = kExitOk;
    return result;
  } catch (const CLI::ParseError& e) {
    return fail(e.what());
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
  if (*display_opt && o.display < 1) return fail("--display: monitors are numbered from 1");
  if (*output_opt) {
    if (o.output.empty()) return fail("--output: the file name is empty");
    if (o.output != "-" && !ends_with_png(o.output) && !is_special_file(o.output))
      return fail("--output: '" + o.output + "' does not end in .png");
  }
  return result;
}

}  // namespace zirlep3
