// SPDX-License-Identifier: MIT
// The file writer's contract with its writer: what a failed writer leaves,
// and whose reason is reported. Where a write lands and with what rights is
// tested on the whole program (tests/cli/output.py).

#include "util/file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zirlep3 {
namespace {

namespace fs = std::filesystem;

fs::path fresh_folder(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / "zirlep3-file-writer" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t entry_count(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

ContentWriter writes(const std::string& text) {
  return [text](ByteSink& sink) { return sink.write(text.data(), text.size()) ? "" : "write failed"; };
}

// The ways a file is written: replaced whole (one link), in place (two).
struct Way {
  const char* name;
  bool second_link;
};
constexpr Way kWays[] = {{"replaced whole", false}, {"written in place", true}};

TEST(FileWriter, AWriterThatFailsBeforeItsFirstByteLeavesTheFileAsItWas) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const fs::path dir = fresh_folder("early");
    std::ofstream(dir / "a.bin", std::ios::binary) << "the earlier content";
    if (way.second_link) fs::create_hard_link(dir / "a.bin", dir / "b.bin");
    const std::string reason = write_file((dir / "a.bin").string(), [](ByteSink&) { return "no picture"; });
    EXPECT_EQ(reason, "no picture");
    EXPECT_EQ(contents(dir / "a.bin"), "the earlier content");
    EXPECT_EQ(entry_count(dir), way.second_link ? 2u : 1u);
  }
}

TEST(FileWriter, EachWayWritesTheWholeContentAndOnlyIt) {
  // Longer than the sink's buffer, and shorter than the old content, so a
  // lost piece or an old tail shows.
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += std::to_string(i) + ",";
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const fs::path dir = fresh_folder("whole");
    std::ofstream(dir / "a.bin", std::ios::binary) << std::string(300000, 'x');
    if (way.second_link) fs::create_hard_link(dir / "a.bin", dir / "b.bin");
    ASSERT_EQ(write_file((dir / "a.bin").string(), writes(text)), "");
    EXPECT_EQ(contents(dir / "a.bin"), text);
    if (way.second_link) {
      EXPECT_EQ(contents(dir / "b.bin"), text);
    }
    EXPECT_EQ(entry_count(dir), way.second_link ? 2u : 1u);
  }
}

TEST(FileWriter, TheSinksFailureIsTheReasonGiven) {
  const std::string reason = write_file("/dev/full", writes(std::string(1 << 17, 'x')));
  EXPECT_EQ(reason, std::strerror(ENOSPC));
}

TEST(FileWriter, AnEmptyContentEmptiesAFileWrittenInPlace) {
  const fs::path dir = fresh_folder("empty");
  std::ofstream(dir / "a.bin", std::ios::binary) << "the earlier content";
  fs::create_hard_link(dir / "a.bin", dir / "b.bin");
  ASSERT_EQ(write_file((dir / "a.bin").string(), writes("")), "");
  EXPECT_EQ(contents(dir / "b.bin"), "");
}

}  // namespace
}  // namespace zirlep3
