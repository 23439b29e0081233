// SPDX-License-Identifier: MIT
// Replays every input kept under tests/data/fuzz/<target>/ (the seed corpus and
// every input that ever crashed a fuzzer) through the fuzzers' own bodies, so
// a fixed crash stays fixed in the ordinary suite and under the sanitizers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/command_line.h"
#include "fuzz/device_ops.h"

namespace zirlep3 {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const std::string& target) {
  const fs::path folder = fs::path(ZIRLEP3_TEST_DATA) / "fuzz" / target;
  std::vector<fs::path> files;
  if (fs::is_directory(folder))
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename Body>
void replay(const std::string& target, Body body) {
  const std::vector<fs::path> files = inputs_of(target);
  // An empty folder would make this test pass without replaying anything.
  ASSERT_FALSE(files.empty()) << "no inputs under tests/data/fuzz/" << target;
  for (const fs::path& file : files) {
    const std::vector<std::uint8_t> bytes = read_bytes(file);
    EXPECT_EQ(body(bytes.data(), bytes.size()), "") << "input " << file.filename().string();
  }
}

TEST(FuzzReplay, DeviceOps) { replay("device_ops", fuzz::run_device_ops); }

TEST(FuzzReplay, CommandLine) { replay("command_line", fuzz::run_command_line); }

}  // namespace
}  // namespace zirlep3
