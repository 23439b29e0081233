// SPDX-License-Identifier: MIT
// The comparison with golden pictures, the same for every build of the tests;
// each build reads and writes the files its own way (picture.cpp, picture_wasm.cpp).
#include <cstdlib>
#include <filesystem>

#include "support/picture.h"

namespace zirlep3::testing {

std::string output_path(const std::string& file) {
  // A folder that already exists is no error, so each call may repeat this; a folder that cannot
  // be created throws.
  std::filesystem::create_directories(ZIRLEP3_TEST_OUT);
  return std::string(ZIRLEP3_TEST_OUT) + "/" + file;
}

std::string compare_with_golden(const Surface& actual, const std::string& name) {
  const std::string golden_path = std::string(ZIRLEP3_TEST_DATA) + "/" + name + ".png";
  // Only the first character counts, so "1" updates while "0" or an empty value compares. Deciding
  // this before the golden picture is read lets an update create one that does not exist yet.
  if (const char* update = std::getenv("ZIRLEP3_UPDATE_GOLDEN"); update && *update == '1')
    return update_golden(golden_path, actual);
  const std::optional<Surface> golden = read_indexed_png(golden_path);
  if (!golden) return "cannot read golden picture " + golden_path;
  // The loop below uses one index for both pixel arrays, so the sizes must agree before it runs.
  if (golden->width != actual.width || golden->height != actual.height)
    return name + ": size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", golden " +
           std::to_string(golden->width) + "x" + std::to_string(golden->height);
  long differing = 0;
  Surface diff(actual.width, actual.height);
  for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
    const bool same = actual.pixels[i] == golden->pixels[i];
    differing += !same;
    // Index 4 in both pictures gives 8, 0 in both stays 0, and 4 against 0 gives 15.
    diff.pixels[i] = same ? (actual.pixels[i] ? 8 : 0) : 15;
  }
  // An empty string means the pictures match; nothing is written then.
  if (differing == 0) return {};
  const std::string actual_path = output_path(name + ".actual.png");
  const std::string diff_path = output_path(name + ".diff.png");
  write_indexed_png(actual_path, actual);
  write_indexed_png(diff_path, diff);
  return name + ": " + std::to_string(differing) + " pixels differ; see " + actual_path + " and " + diff_path;
}

}  // namespace zirlep3::testing
