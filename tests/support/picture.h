// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "graphics/surface.h"

namespace zirlep3::testing {

// Reads an indexed PNG back into palette indices; nothing if it cannot.
std::optional<Surface> read_indexed_png(const std::string& path);

// Compares a picture with the golden PNG under tests/data. On a mismatch it
// writes NAME.actual.png and NAME.diff.png (differing pixels white, the rest
// dimmed) into the build's test output folder and says where.
// Setting ZIRLEP3_UPDATE_GOLDEN=1 rewrites the golden picture instead.
std::string compare_with_golden(const Surface& actual, const std::string& name);

// Writes the picture as an 8-bit indexed PNG; "" or why it could not.
std::string write_indexed_png(const std::string& path, const Surface& picture);
// Rewrites a golden picture where this build can; "" or why not.
std::string update_golden(const std::string& path, const Surface& picture);

// A file in the build's test output folder, created if need be.
std::string output_path(const std::string& file);

}  // namespace zirlep3::testing
