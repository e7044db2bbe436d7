#pragma once

#include <cstdint>

namespace tessera::phasekit {

// A seeded generator (splitmix64) for test inputs: the agreement tests draw
// every input value of whole frames, many times over, and the standard
// engines' cost per value was most of their time in instrumented builds.
class test_random {
 public:
  explicit test_random(std::uint64_t seed) : state_(seed) {}

  std::uint32_t operator()() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }

 private:
  std::uint64_t state_;
};

}  // namespace tessera::phasekit
