// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zirlep3::fuzz {

// Turns bytes into an adapter and a run of graphics operations with any
// arguments, and plays them on a real Device. Returns an empty string, or what
// invariant broke. Writes outside the surface and undefined behaviour are left
// for the sanitizers to catch. Shared by the fuzzer and the replay test.
std::string run_device_ops(const std::uint8_t* data, std::size_t size);

}  // namespace zirlep3::fuzz
