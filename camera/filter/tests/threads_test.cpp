// Two streams filtered at once on two threads, each with its own context
// and epsilon state, give what the same calls give one after the other.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "filter_test_helpers.h"
#include "test_planes.h"

namespace tessera::filter_test {
namespace {

using frames = std::vector<std::vector<float>>;

frames run_stream(path p, const epsilon_settings& settings, std::uint32_t seed) {
  auto context = make_context(64, 32, p);
  epsilon_ptr state(tsfilter_epsilon_create(context.get()));
  aligned_plane out_i(64 * 32), out_q(64 * 32);
  frames result;
  for (int frame = 0; frame < 6; ++frame) {
    const auto in = generate_iq_planes(64, 32, seed + frame);
    run_epsilon(state.get(), in.i.data(), in.q.data(), out_i.data(), out_q.data(), settings);
    result.push_back(out_i.values());
  }
  return result;
}

TEST(Threads, ConcurrentEpsilonStreamsMatchSequentialOnes) {
  epsilon_settings a, b;
  b.spatial_tap = 3;
  b.spatial_k[1] = 6.0f;
  b.spatial_med = 40;
  b.temporal_tap = 3;
  b.temporal_verylow = 60;
  for (path p : available_paths()) {
    const frames sequential_a = run_stream(p, a, 100);
    const frames sequential_b = run_stream(p, b, 200);
    frames concurrent_a, concurrent_b;
    std::thread first([&] { concurrent_a = run_stream(p, a, 100); });
    std::thread second([&] { concurrent_b = run_stream(p, b, 200); });
    first.join();
    second.join();
    EXPECT_EQ(concurrent_a, sequential_a) << path_name(p);
    EXPECT_EQ(concurrent_b, sequential_b) << path_name(p);
  }
}

}  // namespace
}  // namespace tessera::filter_test
