// SPDX-License-Identifier: MIT
// The Windows file writer: the file is the whole new content or stays what it
// was, no temporary is left behind, and what Windows refuses is refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "util/file_writer.h"

namespace zirlep3 {
namespace {

namespace fs = std::filesystem;

// Empties what an earlier run or an earlier loop pass left under the same name, so that
// entry_count starts from zero. Each test passes its own name and so keeps to its own folder.
fs::path fresh_folder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / "zirlep3-file-writer-windows" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Binary mode keeps Windows from translating line ends, so the comparison is byte for byte. A file
// that cannot be opened reads as an empty string.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts files and folders directly inside `dir`, without descending, so a temporary left beside
// the target shows up as one entry too many.
std::size_t entry_count(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Copies the UTF-8 bytes unchanged into a plain string; path::string() would go through the narrow
// code page on Windows instead.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Writes `bytes` bytes of `fill`, then fails with `reason` when there is one.
ContentWriter writes(std::size_t bytes, const char* reason = "") {
  // Captured by value because the writer runs after writes() has returned. `reason` stays a bare
  // pointer, so it must outlive the writer, as the string literals passed here do.
  return [bytes, reason](ByteSink& sink) -> std::string {
    const std::string piece(4096, 'n');
    // The last piece is cut to what remains: 200001 bytes go out as 48 pieces of 4096 and one of
    // 3393. With 0 bytes the sink is never called.
    for (std::size_t done = 0; done < bytes; done += piece.size())
      if (!sink.write(piece.data(), std::min(piece.size(), bytes - done))) return "write failed";
    return reason;
  };
}

TEST(FileWriterWindows, AFailedWriterLeavesTheOldFileOrNothingAndNoTemporary) {
  struct Case {
    const char* name;
    bool old_file;
    std::size_t bytes_before_failing;
  };
  const Case cases[] = {
      {"an old file, before the first byte", true, 0},
      {"an old file, in the middle", true, 300000},
      {"a new file, in the middle", false, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fresh_folder("failed");
    // The unnamed stream is closed at the end of this statement, so the file is not held open when
    // write_file runs.
    if (c.old_file) std::ofstream(dir / "a.png", std::ios::binary) << "the earlier content";
    EXPECT_EQ(write_file(utf8(dir / "a.png"), writes(c.bytes_before_failing, "no picture")), "no picture");
    EXPECT_EQ(entry_count(dir), c.old_file ? 1u : 0u);
    if (c.old_file) {
      EXPECT_EQ(contents(dir / "a.png"), "the earlier content");
    }
  }
}

TEST(FileWriterWindows, ANewOrOldFileGetsTheWholeContentAndNothingIsLeftBeside) {
  for (const bool old_file : {false, true}) {
    SCOPED_TRACE(old_file ? "old" : "new");
    const fs::path dir = fresh_folder("whole");
    // The old file is longer than the new content, so a tail surviving from it would fail the
    // comparison below.
    if (old_file) std::ofstream(dir / "a.png", std::ios::binary) << std::string(500000, 'o');
    EXPECT_EQ(write_file(utf8(dir / "a.png"), writes(200001)), "");
    EXPECT_EQ(contents(dir / "a.png"), std::string(200001, 'n'));
    EXPECT_EQ(entry_count(dir), 1u);
  }
}

TEST(FileWriterWindows, WhatWindowsRefusesIsRefusedAndLeftAsItWas) {
  const fs::path dir = fresh_folder("refused");
  std::ofstream(dir / "locked.png", std::ios::binary) << "keep";
  // With no write permission left, Windows marks the file read-only.
  fs::permissions(dir / "locked.png", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(write_file(utf8(dir / "locked.png"), writes(10)), "Permission denied");
  EXPECT_EQ(contents(dir / "locked.png"), "keep");
  // The read-only attribute can keep a file from being deleted, and the next run's fresh_folder
  // has to remove this one.
  fs::permissions(dir / "locked.png", fs::perms::owner_write, fs::perm_options::add);

  fs::create_directory(dir / "folder.png");
  EXPECT_EQ(write_file(utf8(dir / "folder.png"), writes(10)), "Is a directory");
  EXPECT_EQ(write_file(utf8(dir / "missing" / "a.png"), writes(10)), "No such file or directory");
  // The byte 0xFF occurs in no valid UTF-8 text. It is appended to the string because the name has
  // to reach write_file undecoded.
  EXPECT_EQ(write_file(utf8(dir) + "\\bad-\xff.png", writes(10)), "the name is not valid UTF-8");
  // The two entries are locked.png and folder.png, so none of the refused writes created a file,
  // the missing folder or a temporary.
  EXPECT_EQ(entry_count(dir), 2u);
}

TEST(FileWriterWindows, ADeviceIsWrittenAsAStream) {
  EXPECT_EQ(write_file("NUL", writes(100000)), "");
}

}  // namespace
}  // namespace zirlep3
