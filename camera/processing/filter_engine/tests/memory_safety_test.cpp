/*
 * Runs the whole filter chain on tiny frames whose input and output planes end or begin at a
 * protected page, so that a read or write past that edge stops the process. Each size is run with
 * the guard before and after the planes, for every test preset and every instruction form the
 * processor offers. The input mixes ordinary numbers with markers and non-finite values. What
 * matters is that the runs finish; the depth values are not compared.
 */
#include <gtest/gtest.h>

#include <limits>

#include "step_presets.h"
#include "test_planes.h"
#include "tq/cpu.h"
#include "tsfilter_internal.h"

namespace tessera::engine_test {
namespace {

using filter_test::guarded_plane;

// A 16-bit plane whose first element follows, or whose last element ends
// right before, a page the process may not touch.
struct guarded_u16 {
  // Storage is counted in floats, two elements each, rounded up. With the guard after, the pointer
  // is set back from the end: 9 elements take 5 floats, 20 bytes, and start 2 bytes in, so the
  // last one touches the guard.
  guarded_u16(std::size_t count, guarded_plane::guard side)
      : storage((count + 1) / 2, side),
        data(side == guarded_plane::guard::before
                 ? reinterpret_cast<std::uint16_t*>(storage.data())
                 : reinterpret_cast<std::uint16_t*>(storage.data() + storage.size()) - count) {}
  // Must stay declared before data, whose initializer reads it.
  guarded_plane storage;
  std::uint16_t* data;
};

// I/Q values a frame may hold: ordinary ones, both markers, NaN and both
// infinities, zero.
float hostile_value(std::size_t k, bool q) {
  constexpr float values[] = {1200.0f,
                              -800.0f,
                              32766.0f,
                              32767.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              0.0f,
                              -32768.0f,
                              5.0f,
                              1e30f};
  return values[(k * (q ? 5 : 3) + (q ? 1 : 0)) % std::size(values)];
}

// Every step, on both forms, stays inside its planes at tiny sizes: the
// caller's planes sit against guard pages and asan watches the engine's.
TEST(chain_memory_safety, every_step_stays_inside_tiny_planes) {
  std::vector<std::uint8_t> forms = {TSFILTER_FORM_PORTABLE};
  // The SSE form would stop on an illegal instruction where SSE4.1 is absent.
  if (tq::cpu::has_sse41()) forms.push_back(TSFILTER_FORM_SSE);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}, {9, 3}, {3, 9}}) {
    const auto n = static_cast<std::size_t>(w * h);
    for (const auto side : {guarded_plane::guard::before, guarded_plane::guard::after}) {
      guarded_plane i(n, side), q(n, side);
      guarded_u16 depth(n, side), confidence(n, side);
      for (std::size_t k = 0; k < n; ++k) {
        i.data()[k] = hostile_value(k, false);
        q.data()[k] = hostile_value(k, true);
      }
      const auto un = static_cast<std::uint64_t>(n);
      const image_view<const float> i_view{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), un, i.data()};
      const image_view<const float> q_view{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), un, q.data()};
      const image_view<std::uint16_t> depth_view{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), un,
                                                 depth.data};
      const image_view<std::uint16_t> confidence_view{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), un,
                                                      confidence.data};
      for (const auto& [name, preset] : all_test_presets()) {
        for (const std::uint8_t form : forms) {
          // A new engine for each preset and form, so no state carries over from another
          // combination.
          ts_filter engine(small_camera(w, h), 32001);
          filter::set_simd_form(engine.context(), form);
          engine.current_preset() = preset;
          // The second frame also runs the paths that use what the engine kept from the first.
          for (int frame = 0; frame < 2; ++frame) {
            const std::int32_t status = engine.filter(i_view, q_view, depth_view, confidence_view);
            EXPECT_TRUE(status == 0 || status == 4 || status == 1) << name << " " << w << "x" << h << " " << status;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessera::engine_test
