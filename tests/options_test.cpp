// SPDX-License-Identifier: MIT
// Command lines the parser takes, and the options they become. The refusals
// are tested on the built program (tests/cli/bad_command_lines.py).
#include "run/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zirlep3 {
namespace {

// The options in one line, so a table row shows all of them at a glance.
std::string describe(const Options& o) {
  static const char* const kKinds[] = {"vga", "ega", "sized", "native"};
  static const char* const kScreens[] = {"auto", "desktop", "console"};
  char text[256];
  int n = std::snprintf(text, sizeof text, "%s", kKinds[static_cast<int>(o.adapter.kind)]);
  auto add = [&](auto... values) { n += std::snprintf(text + n, sizeof text - n, values...); };
  if (o.adapter.kind == AdapterChoice::Kind::Sized) add(" %dx%d", o.adapter.width, o.adapter.height);
  add(" screen=%s", kScreens[static_cast<int>(o.screen)]);
  if (o.mode) add(" mode=%dx%d@%d", o.mode->width, o.mode->height, o.mode->refresh_mhz);
  if (!o.output.empty()) add(" output=%s", o.output.c_str());
  if (o.date) add(" date=%d-%d-%d", o.date->year, o.date->month, o.date->day);
  if (o.window) add(" window");
  if (o.display != 1) add(" display=%d", o.display);
  if (o.list_displays) add(" list");
  if (o.verbose) add(" verbose");
  return text;
}

struct Parsed {
  int status;
  std::string out, err;
  Options options;
};

// Parses with help and errors captured; neither stream is a terminal.
Parsed parse(const std::vector<std::string>& args) {
  char *out_text = nullptr, *err_text = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  const ParseResult result = parse_options(args, out, err);
  std::fclose(out);
  std::fclose(err);
  Parsed parsed{result.exit_status, std::string(out_text, out_size), std::string(err_text, err_size),
                result.options};
  std::free(out_text);
  std::free(err_text);
  return parsed;
}

struct AcceptedCase {
  std::vector<std::string> args;
  const char* options;  // as describe() writes them
};

TEST(Options, AcceptedCommandLinesBecomeTheirOptions) {
  const AcceptedCase cases[] = {
      {{}, "vga screen=auto"},
      {{"--"}, "vga screen=auto"},
      {{"--screen", "console"}, "vga screen=console"},
      {{"--screen=desktop", "--window", "--display", "2"}, "vga screen=desktop window display=2"},
      {{"--screen", "auto", "--verbose"}, "vga screen=auto verbose"},
      // A mode is drawn at its size; without @HZ any refresh rate will do.
      {{"--mode", "1024x768@75"}, "sized 1024x768 screen=auto mode=1024x768@75000"},
      {{"--mode=640x480", "--screen=console"}, "sized 640x480 screen=console mode=640x480@0"},
      {{"--mode", "16384x1@1000"}, "sized 16384x1 screen=auto mode=16384x1@1000000"},
      {{"--mode", "0800x0600@060"}, "sized 800x600 screen=auto mode=800x600@60000"},
      // A rate that is not whole, as --list-displays --verbose shows it.
      {{"--mode", "3840x2160@59.94"}, "sized 3840x2160 screen=auto mode=3840x2160@59940"},
      {{"--mode", "640x480@74.934"}, "sized 640x480 screen=auto mode=640x480@74934"},
      {{"--size", "native", "--display=3"}, "native screen=auto display=3"},
      {{"-o", "a.png", "--size", "333x222", "--date=1991-03-05"}, "sized 333x222 screen=auto output=a.png date=1991-3-5"},
      {{"-oa.PNG", "--adapter", "ega"}, "ega screen=auto output=a.PNG"},
      {{"--output=-", "--adapter=vga"}, "vga screen=auto output=-"},
      // A value is taken whole, even when it looks like an option.
      {{"--output", "-.png"}, "vga screen=auto output=-.png"},
      // A repeated flag changes nothing.
      {{"--window", "--window", "--verbose", "--verbose"}, "vga screen=auto window verbose"},
      {{"--list-displays", "--list-displays"}, "vga screen=auto list"},
  };
  for (const AcceptedCase& c : cases) {
    const Parsed got = parse(c.args);
    const std::string args = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.status, -1) << args << ": " << got.err;
    EXPECT_EQ(got.out + got.err, "") << args;
    EXPECT_EQ(describe(got.options), c.options) << args;
  }
}

// The page runs the parser once per query and the fuzzer once per input: a
// parse that stopped inside an argument ("-hx") or at an error leaves
// nothing behind for the next one.
TEST(Options, EachParseStartsAfresh) {
  const std::vector<std::vector<std::string>> before = {
      {"-hx"}, {"-h", "--bogus"}, {"--version"}, {"-qx"}, {"-o"}, {"--out", "a.png", "b"}, {"stray", "-o", "a.png"}};
  const std::vector<std::string> after = {"-oa.png", "--mode", "640x480@60", "--size", "1x1"};
  const Parsed fresh = parse({"-oa.png", "--date", "1991-03-05"});
  ASSERT_EQ(fresh.status, -1) << fresh.err;
  for (const auto& first : before) {
    const Parsed stopped = parse(first);
    EXPECT_NE(stopped.status, -1) << ::testing::PrintToString(first);
    const Parsed again = parse({"-oa.png", "--date", "1991-03-05"});
    EXPECT_EQ(again.status, -1) << ::testing::PrintToString(first) << ": " << again.err;
    EXPECT_EQ(describe(again.options), describe(fresh.options)) << ::testing::PrintToString(first);
    // The same error, word for word, whatever came before.
    EXPECT_EQ(parse(after).err, "zirlep3: --mode cannot be used with --size (see --help)\n");
  }
}

}  // namespace
}  // namespace zirlep3
