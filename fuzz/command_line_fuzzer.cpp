// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>

#include "command_line.h"

// A broken invariant aborts, so libFuzzer keeps the input like any other crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = zirlep3::fuzz::run_command_line(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "command_line: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
