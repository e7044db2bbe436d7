// Every entry on both paths with planes that touch a PROT_NONE page, with
// hostile parameters and plane values, and without heap traffic per frame.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "filter_test_helpers.h"
#include "test_planes.h"

namespace tessera::filter_test {
namespace {

using namespace tessera::filter;

constexpr float inf = std::numeric_limits<float>::infinity();
// Besides NaN, infinities and both zeros, the large values are finite but overflow float once
// squared, so infinities can also arise inside the filters.
const float hostile_values[] = {NAN, inf, -inf, -1.0f, -0.0f, 0.0f, 1e30f, -1e30f, 3.0e38f};

// Four planes of w x h touching a guard page on the chosen side, filled
// with generated values including NaN, infinities and markers.
struct guarded_frame {
  // A guard before the plane traps access ahead of its first float, one after it traps access past
  // the last. Outputs are guarded as well, so stray writes are caught and not only stray reads.
  guarded_frame(int w, int h, guarded_plane::guard side, std::uint32_t seed)
      : in_i(count(w, h), side), in_q(count(w, h), side), out_i(count(w, h), side), out_q(count(w, h), side) {
    const auto planes = generate_iq_planes(w, h, seed, {true, true});
    std::copy_n(planes.i.data(), in_i.size(), in_i.data());
    std::copy_n(planes.q.data(), in_q.size(), in_q.data());
  }
  static std::size_t count(int w, int h) { return static_cast<std::size_t>(w) * h; }
  guarded_plane in_i, in_q, out_i, out_q;
};

struct guard_case {
  int width, height;
  guarded_plane::guard side;
  path p;
};

// Crosses every size with both guard sides and every available path. With three paths, three sizes
// make 18 cases.
std::vector<guard_case> guard_cases(std::initializer_list<std::pair<int, int>> sizes) {
  std::vector<guard_case> cases;
  for (const auto& [w, h] : sizes)
    for (auto side : {guarded_plane::guard::before, guarded_plane::guard::after})
      for (path p : available_paths()) cases.push_back({w, h, side, p});
  return cases;
}

// Status 3 is left out on purpose of the check: it fails the test like any unlisted number.
bool known_status(tsfilter_status_t status) {
  return status == 0 || status == 1 || status == 2 || status == 4 || status == 5;
}

TEST(GuardPages, BodyFilter) {
  // Width 17 leaves one column over after a block of 16, and a call on it must still succeed.
  for (const auto& c : guard_cases({{16, 2}, {32, 4}, {17, 3}})) {
    auto context = make_context(c.width, c.height, c.p);
    body_ptr state(tsfilter_body_create(context.get()));
    guarded_frame f(c.width, c.height, c.side, 1);
    for (int code : {1, 2})
      for (int count : {2, 3})
        EXPECT_EQ(tsfilter_body_filter(state.get(), f.in_i.data(), f.in_q.data(), f.out_i.data(), f.out_q.data(), count,
                                       1.0f, code, 10.0f, 2.0f, 0.5f, code, 0.5f),
                  TSFILTER_SUCCESS);
  }
}

TEST(GuardPages, AnisotropicDiffusion) {
  for (const auto& c : guard_cases({{16, 4}, {16, 2}, {17, 3}})) {
    auto context = make_context(c.width, c.height, c.p);
    anisotropic_ptr state(tsfilter_anisotropic_diffusion_create(context.get()));
    guarded_frame f(c.width, c.height, c.side, 2);
    for (float slope : {0.05f, -0.05f})
      EXPECT_EQ(tsfilter_anisotropic_diffusion_filter(state.get(), f.in_i.data(), f.in_q.data(), f.out_i.data(),
                                                      f.out_q.data(), 3, 2, slope, 5.0f, slope, 1.0f),
                TSFILTER_SUCCESS);
    // The driver takes no filter parameters, so it runs with those the public calls above left in
    // the state. Widths that are not a multiple of 16 are kept away from it.
    if (c.p != path::portable && c.width % 16 == 0) {
      // The drivers directly, heights 2 and 3 included.
      EXPECT_EQ(anisotropic_diffusion_sse_general(state.get(), f.in_i.data(), f.in_q.data(), f.out_i.data(),
                                                  f.out_q.data()),
                TSFILTER_SUCCESS);
    }
  }
}

TEST(GuardPages, EpsilonFilterEveryTap) {
  for (int tap : {1, 3, 5, 7, 9}) {
    // From tap 3 up, a height of tap - 1 is less than the window, so every row has its window cut
    // at the top, the bottom or both. Tap 9 runs on 8 rows. Width 9 adds one column beyond a block
    // of 8.
    for (const auto& c : guard_cases({{8, std::max(2, tap - 1)}, {9, 5}})) {
      auto context = make_context(c.width, c.height, c.p);
      epsilon_ptr state(tsfilter_epsilon_create(context.get()));
      guarded_frame f(c.width, c.height, c.side, 3);
      epsilon_settings s;
      s.spatial_tap = tap;
      s.temporal_tap = tap;
      for (float& k : s.spatial_k) k = 1e6f;  // huge epsilon: even penalised columns match
      // Both calls use one state, so the second one also finds the past left by the first.
      for (std::uint8_t gaussian : {0, 1}) {
        s.gaussian = gaussian;
        EXPECT_EQ(run_epsilon(state.get(), f.in_i.data(), f.in_q.data(), f.out_i.data(), f.out_q.data(), s), 0);
      }
    }
  }
}

TEST(GuardPages, MedianAndTranspose) {
  // The sizes go down to a single pixel, where every window is clipped to its centre. A transposed
  // plane has the same number of floats, so the same output buffer fits both calls.
  for (const auto& c : guard_cases({{4, 4}, {8, 4}, {5, 3}, {1, 1}, {3, 7}})) {
    auto context = make_context(c.width, c.height, c.p);
    guarded_frame f(c.width, c.height, c.side, 4);
    EXPECT_EQ(tsfilter_median_filter(context.get(), f.in_i.data(), f.out_i.data()), TSFILTER_SUCCESS);
    EXPECT_EQ(tsfilter_transpose(context.get(), f.in_i.data(), f.out_i.data()), TSFILTER_SUCCESS);
  }
}

TEST(HostileInputs, BodyFilter) {
  for (path p : available_paths()) {
    auto context = make_context(16, 4, p);
    body_ptr state(tsfilter_body_create(context.get()));
    guarded_frame f(16, 4, guarded_plane::guard::after, 5);
    // Output values are not judged here. The call has to return a known status, and a stray access
    // would hit the guard page and end the run.
    const auto call = [&](int count, float b, int spatial, float intercept, float slope, float weight, int temporal,
                          float sigma) {
      const auto status = tsfilter_body_filter(state.get(), f.in_i.data(), f.in_q.data(), f.out_i.data(),
                                               f.out_q.data(), count, b, spatial, intercept, slope, weight, temporal,
                                               sigma);
      EXPECT_TRUE(known_status(status)) << status;
    };
    // Covers iteration counts and estimator codes at, inside and beyond their usual values, in
    // every combination. Refusals are fine as long as the status is known.
    for (int count : {-1, 0, 1, 2, 5})
      for (int code : {0, 1, 2, 3}) call(count, 1.0f, code, 10.0f, 2.0f, 0.5f, code, 0.5f);
    // One argument at a time is hostile while the others stay ordinary, so a refusal of one cannot
    // hide how another is handled.
    for (float v : hostile_values) {
      call(2, v, 2, 10.0f, 2.0f, 0.5f, 2, 0.5f);
      call(2, 1.0f, 2, v, 2.0f, 0.5f, 2, 0.5f);
      call(2, 1.0f, 2, 10.0f, v, 0.5f, 2, 0.5f);
      call(2, 1.0f, 2, 10.0f, 2.0f, v, 2, 0.5f);
      call(2, 1.0f, 2, 10.0f, 2.0f, 0.5f, 2, v);
    }
  }
}

TEST(HostileInputs, AnisotropicDiffusion) {
  for (path p : available_paths()) {
    auto context = make_context(16, 4, p);
    anisotropic_ptr state(tsfilter_anisotropic_diffusion_create(context.get()));
    guarded_frame f(16, 4, guarded_plane::guard::before, 6);
    const auto call = [&](int spatial, int temporal, float a, float b, float c, float d) {
      const auto status = tsfilter_anisotropic_diffusion_filter(state.get(), f.in_i.data(), f.in_q.data(),
                                                                f.out_i.data(), f.out_q.data(), spatial, temporal, a,
                                                                b, c, d);
      EXPECT_TRUE(known_status(status)) << status;
    };
    // The same count goes to the spatial and the temporal argument, negative and zero included.
    for (int count : {-1, 0, 1, 2}) call(count, count, 0.05f, 5.0f, 0.01f, 1.0f);
    for (float v : hostile_values) {
      call(1, 1, v, 5.0f, 0.01f, 1.0f);
      call(1, 1, 0.05f, v, 0.01f, 1.0f);
      call(1, 1, 0.05f, 5.0f, v, 1.0f);
      call(1, 1, 0.05f, 5.0f, 0.01f, v);
    }
  }
}

TEST(HostileInputs, EpsilonFilter) {
  testing::internal::CaptureStdout();  // unsupported taps print their line
  for (path p : available_paths()) {
    auto context = make_context(8, 8, p);
    epsilon_ptr state(tsfilter_epsilon_create(context.get()));
    guarded_frame f(8, 8, guarded_plane::guard::after, 7);
    const auto call = [&](const epsilon_settings& s) {
      const auto status = run_epsilon(state.get(), f.in_i.data(), f.in_q.data(), f.out_i.data(), f.out_q.data(), s);
      // Stricter than known_status: only 0 and 4 are accepted from this filter. EXPECT does not
      // leave the test early, so the stdout capture is still closed at the end.
      EXPECT_TRUE(status == 0 || status == 4) << status;
    };
    for (int tap = -3; tap <= 12; ++tap) {
      epsilon_settings s;
      s.spatial_tap = tap;
      // This is 9 - tap, so the temporal tap runs from 12 down to -3 while the spatial one climbs.
      // Their sum is odd, so each call pairs an even tap with an odd one.
      s.temporal_tap = 12 - tap - 3;
      call(s);
    }
    // Crosses both ends of the accepted thresholds: -2 lies below the lowest, -1, and 54 and up
    // lie above the highest, 53. Low equals medium in the spatial stage, so their order is not
    // what gets refused there.
    for (int threshold = -2; threshold <= 60; threshold += 2) {
      epsilon_settings s;
      s.spatial_low = threshold;
      s.spatial_med = threshold;
      s.temporal_med = threshold;
      call(s);
    }
    // 127, 128 and 129 surround the point where the level offset, 128 - verylow, turns negative
    // and small confidences have to be clamped to level 0.
    for (int verylow : {0, 127, 128, 129, 500, 1000}) {
      epsilon_settings s;
      s.spatial_verylow = verylow;
      s.temporal_verylow = verylow;
      s.temporal_tap = 3;
      call(s);
    }
    // Here one value fills many settings at once, epsilon factors and return rate included. A
    // refusal is allowed, as a negative intercept brings one, while values that pass the checks go
    // through the filter itself.
    for (float v : hostile_values) {
      epsilon_settings s;
      s.spatial_tap = 5;
      s.temporal_tap = 3;
      s.spatial_slope = v;
      s.temporal_intercept = v;
      for (float& k : s.spatial_k) k = v;
      for (float& k : s.temporal_k) k = v;
      s.return_rate = v;
      call(s);
    }
  }
  // Ends the capture and drops the text. Only one stdout capture may be open at a time, so leaving
  // it open would break the next test that starts one.
  testing::internal::GetCapturedStdout();
}

TEST(Allocation, FilteringAFrameAllocatesNothing) {
  for (path p : available_paths()) {
    auto context = make_context(64, 16, p);
    body_ptr body(tsfilter_body_create(context.get()));
    anisotropic_ptr diffusion(tsfilter_anisotropic_diffusion_create(context.get()));
    epsilon_ptr epsilon(tsfilter_epsilon_create(context.get()));
    auto in = generate_iq_planes(64, 16, 8);
    aligned_plane out_i(in.i.size()), out_q(in.i.size());
    // Read once the context, states and planes exist, so that their allocations do not count
    // against the frames.
    const auto before = allocated_block_count();
    // Three frames cover the first call of each state and later ones, which find a past in place.
    for (int frame = 0; frame < 3; ++frame) {
      tsfilter_body_filter(body.get(), in.i.data(), in.q.data(), out_i.data(), out_q.data(), 3, 1.0f, 2, 10.0f, 2.0f,
                           0.5f, 2, 0.5f);
      tsfilter_anisotropic_diffusion_filter(diffusion.get(), in.i.data(), in.q.data(), out_i.data(), out_q.data(), 7,
                                            1, 0.05f, 5.0f, 0.01f, 1.0f);
      run_epsilon(epsilon.get(), in.i.data(), in.q.data(), out_i.data(), out_q.data(), {});
      tsfilter_median_filter(context.get(), in.i.data(), out_i.data());
    }
    // Read before the states and planes go out of scope, so their release does not disturb the
    // comparison.
    EXPECT_EQ(allocated_block_count(), before) << path_name(p);
  }
}

}  // namespace
}  // namespace tessera::filter_test
