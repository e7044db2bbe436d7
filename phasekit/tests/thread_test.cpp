// Two threads run the per-frame functions at once, from the first call on
// (when the kernel form is chosen), each on its own planes.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "phasekit.h"

namespace {

// Sends one synthetic frame through the whole chain, from raw quads to vertices. The odd size of
// 4099 pixels leaves a remainder for blocks of 2, 4, 8 or 16. The seed shifts the raw samples and
// is also the phase offset.
std::vector<std::int16_t> run_frame(int seed) {
  const std::size_t n = 4099;
  std::vector<std::uint16_t> raw(4 * n);
  for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<std::uint16_t>((k * 7919 + seed * 31) & 0x0FFF);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw.data());
  // The four planes lie back to back, n samples of 2 bytes each, hence steps of 2 * n bytes.
  const std::uint8_t* const c[4] = {bytes, bytes + 2 * n, bytes + 4 * n, bytes + 6 * n};
  std::vector<std::int16_t> i(n), q(n), field(3 * n, 1200), depth(3 * n);
  std::vector<std::uint16_t> phase(n), confidence(n);
  std::vector<std::int16_t> map(n, 3);
  phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(c, i.data(), q.data(), n);
  phasekit_i_and_q_to_phase_and_confidence_simd(i.data(), q.data(), phase.data(), confidence.data(), 0, n);
  phasekit_add_phase_offset_simd(phase.data(), phase.data(), seed, n);
  phasekit_gradient_distortion_correction_simd(phase.data(), map.data(), phase.data(), n);
  phasekit_phase_to_planar_vertices_int16_simd(phase.data(), field.data(), depth.data(), n);
  return depth;
}

TEST(Threads, PerFrameFunctionsRunConcurrently) {
  std::vector<std::int16_t> a, b;
  // Each round overwrites the last, so only the twentieth result is compared.
  std::thread first([&] {
    for (int round = 0; round < 20; ++round) a = run_frame(1);
  });
  std::thread second([&] {
    for (int round = 0; round < 20; ++round) b = run_frame(2);
  });
  first.join();
  second.join();
  // The reference frame is computed after both joins, with no other thread running.
  EXPECT_EQ(a, run_frame(1));
  EXPECT_EQ(b, run_frame(2));
}

}  // namespace
