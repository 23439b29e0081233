// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zirlep3::fuzz {

// Splits bytes at NUL into a command line, parses it and checks the result:
// "native" never goes with --output, a usage error is exactly one line on the
// error stream, and nothing else writes there. Returns an empty string, or
// what broke. Shared by the fuzzer and the replay test.
std::string run_command_line(const std::uint8_t* data, std::size_t size);

}  // namespace zirlep3::fuzz
