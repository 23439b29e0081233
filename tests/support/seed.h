// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace zirlep3::testing {

// What a failure of a random case says, so that it can be run again alone.
inline std::string replay_note(std::uint64_t seed) {
  return "seed " + std::to_string(seed) + " (replay with ZIRLEP3_TEST_SEED=" + std::to_string(seed) + ")";
}

// The seed ZIRLEP3_TEST_SEED names, if any.
inline bool replayed_seed(std::uint64_t* seed) {
  const char* env = std::getenv("ZIRLEP3_TEST_SEED");
  if (!env || !*env) return false;
  *seed = std::strtoull(env, nullptr, 0);
  return true;
}

// The seed of a random test: the one ZIRLEP3_TEST_SEED names, a fresh one
// otherwise. It is printed either way, so a failure seen once can be replayed.
inline std::uint64_t test_seed() {
  std::uint64_t seed = 0;
  if (!replayed_seed(&seed)) seed = (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  std::printf("%s\n", replay_note(seed).c_str());
  return seed;
}

}  // namespace zirlep3::testing
