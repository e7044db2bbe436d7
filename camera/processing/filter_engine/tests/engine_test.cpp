#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "allocation_counter.h"
#include "chain_fixture.h"
#include "small_planes.h"
#include "ts_filter_inspector.h"
#include "tsfilter_internal.h"

namespace tessera::engine_test {
namespace {

TEST(filter_engine, a_fresh_engine_has_mode1_current_and_tables_sized_from_mode2) {
  ts_filter engine(small_camera(), 32001);
  EXPECT_EQ(engine.current_preset_id(), 1u);
  EXPECT_EQ(engine.current_preset().name, "mode1");
  EXPECT_EQ(engine.presets().size(), 9u);
  EXPECT_EQ(engine.tables().sin_table.size(), 2449u);
  EXPECT_EQ(engine.tables().cos_table.size(), 2449u);
  EXPECT_EQ(engine.tables().unambiguous_range, 2449.2847f);
  EXPECT_EQ(engine.tables().pixel_count, 16u * 8u);
  EXPECT_EQ(engine.adaptive_min_reflectance_factor(), 1.0f);
  EXPECT_EQ(engine.adaptive_max_reflectance_factor(), 1.0f);
  EXPECT_EQ(tsfilter_context_get_width(engine.context()), 16);
  EXPECT_EQ(tsfilter_context_get_invalid_value(engine.context()), 32001);
}

TEST(filter_engine, the_range_sets_tables_of_its_truncated_length) {
  ts_filter engine(small_camera(), 32001);
  engine.set_unambiguous_range(1500.0f);
  const auto& t = engine.tables();
  ASSERT_EQ(t.sin_table.size(), 1500u);
  EXPECT_EQ(t.sin_table.data()[0], 0.0f);
  EXPECT_EQ(t.cos_table.data()[0], 1.0f);
  EXPECT_NEAR(t.sin_table.data()[375], 1.0f, 1e-6f);
  EXPECT_NEAR(t.cos_table.data()[375], 0.0f, 1e-6f);
  EXPECT_EQ(engine.current_preset().unambiguous_range, 1500.0f);

  engine.set_unambiguous_range(1500.9f);
  ASSERT_EQ(engine.tables().sin_table.size(), 1500u);
  const float step = 6.2831855f / 1500.9f;
  EXPECT_EQ(engine.tables().sin_table.data()[700], std::sin(700.0f * step));
  EXPECT_EQ(engine.tables().cos_table.data()[1499], std::cos(1499.0f * step));
}

// Below 1 mm no table entry exists; from 32768 mm a 16-bit table length
// would turn negative or wrap; above 32000 mm depths could not be told from
// the codes.
TEST(filter_engine, refused_ranges_change_nothing) {
  ts_filter engine(small_camera(), 32001);
  engine.set_unambiguous_range(1500.0f);
  for (const float range : {0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 32001.0f, 40000.0f, 70000.0f,
                            std::numeric_limits<float>::infinity(), -5.0f}) {
    EXPECT_THROW(engine.set_unambiguous_range(range), std::length_error) << range;
    EXPECT_EQ(engine.current_preset().unambiguous_range, 1500.0f) << range;
    EXPECT_EQ(engine.tables().sin_table.size(), 1500u) << range;
    EXPECT_EQ(engine.tables().unambiguous_range, 1500.0f) << range;
  }
  engine.set_unambiguous_range(32000.0f);
  EXPECT_EQ(engine.tables().sin_table.size(), 32000u);
  engine.set_unambiguous_range(1.0f);
  EXPECT_EQ(engine.tables().sin_table.size(), 1u);
}

struct frame {
  iq_image iq;
  aligned_image<std::uint16_t> depth;
  aligned_image<std::uint16_t> confidence;
};

frame wall_frame(std::uint64_t width, std::uint64_t height) {
  return {uniform_iq(width, height, iq_of(1000.0, 200.0, 2449.2847)), aligned_image<std::uint16_t>(width, height, 0),
          aligned_image<std::uint16_t>(width, height, 0)};
}

std::int32_t run(ts_filter& engine, frame& f) {
  return engine.filter(f.iq.i.view(), f.iq.q.view(), f.depth.view(), f.confidence.view());
}

TEST(filter_engine, a_new_bilateral_kernel_rebuilds_the_padded_image_on_the_next_run) {
  ts_filter engine(small_camera(), 32001);
  engine.current_preset() = conversion_only_preset();
  engine.current_preset().bilateral.enabled = true;
  frame f = wall_frame(16, 8);
  ASSERT_EQ(run(engine, f), 0);
  const auto first_width = ts_filter_inspector::bilateral(engine).padded_depth.width();
  EXPECT_EQ((first_width - 16) / 2, 16u);  // 3 / 2 + 9 = 10, then up to a multiple of 8 with the width
  engine.current_preset().bilateral.kernel_size = 31;
  ASSERT_EQ(run(engine, f), 0);
  const auto& state = ts_filter_inspector::bilateral(engine);
  EXPECT_EQ(state.parameters.kernel_size, 31);
  EXPECT_EQ(state.tap_offsets.size(), 961u);
  EXPECT_EQ(state.border, 24u);  // 15 + 9 = 24, and 24 + 16 is a multiple of 8
  EXPECT_EQ(state.padded_depth.width(), 16u + 48u);
}

TEST(filter_engine, a_new_blend_ratio_restarts_the_binning_temporal_history) {
  ts_filter engine(small_camera(), 32001);
  engine.current_preset() = conversion_only_preset();
  engine.current_preset().binning.enabled = true;
  engine.current_preset().binning.temporal_filter_enabled = true;
  frame f = wall_frame(16, 8);
  ASSERT_EQ(run(engine, f), 0);
  EXPECT_FALSE(ts_filter_inspector::binning_temporal(engine).first_frame);
  ASSERT_EQ(run(engine, f), 0);
  EXPECT_FALSE(ts_filter_inspector::binning_temporal(engine).first_frame);
  engine.current_preset().binning.temporal_blend_ratio = 0.5f;
  ASSERT_EQ(run(engine, f), 0);
  const auto& state = ts_filter_inspector::binning_temporal(engine);
  // Rebuilt with the new ratio; the run consumed its first frame.
  EXPECT_EQ(state.blend_ratio, 0.5f);
  EXPECT_EQ(state.weights[0], 0.5f);
  EXPECT_FALSE(state.first_frame);
}

TEST(filter_engine, an_empty_engine_builds_and_filters_nothing) {
  ts_filter engine(small_camera(0, 0), 32001);
  const image_view<const float> none{};
  EXPECT_EQ(engine.filter(none, none, {}, {}), 0);
}

TEST(filter_engine, views_of_the_wrong_size_or_without_data_are_refused) {
  ts_filter engine(small_camera(), 32001);
  frame f = wall_frame(16, 8);
  frame small = wall_frame(8, 8);
  f.depth[0] = 4321;
  EXPECT_EQ(engine.filter(small.iq.i.view(), f.iq.q.view(), f.depth.view(), f.confidence.view()), 4);
  EXPECT_EQ(engine.filter(f.iq.i.view(), f.iq.q.view(), small.depth.view(), f.confidence.view()), 4);
  auto no_data = f.iq.q.view();
  no_data.data = nullptr;
  EXPECT_EQ(engine.filter(f.iq.i.view(), no_data, f.depth.view(), f.confidence.view()), 4);
  EXPECT_EQ(f.depth[0], 4321);
}

TEST(filter_engine, a_negative_size_is_refused) {
  EXPECT_THROW(ts_filter(small_camera(-1, 8), 32001), std::length_error);
}

// Every allocation of the construction, failed in turn, throws "bad
// allocation" and frees what was built (asan checks the leaks). The null
// context and states the filter library returns when its allocations fail
// are among them.
TEST(filter_engine, each_failed_allocation_of_the_construction_unwinds) {
  for (const bool aligned : {true, false}) {
    std::uint64_t n = 1;
    for (;; ++n) {
      if (aligned) {
        filter::fail_aligned_allocation_after(n);
      } else {
        fail_operator_new_after(n);
      }
      try {
        ts_filter engine(small_camera(), 32001);
        break;
      } catch (const std::bad_alloc& error) {
        if (aligned) {
          EXPECT_STREQ(error.what(), "bad allocation");
        }
      }
    }
    filter::fail_aligned_allocation_after(0);
    fail_operator_new_after(0);
    EXPECT_GT(n, 10u) << (aligned ? "aligned" : "operator new");
  }
}

TEST(filter_engine, a_null_filter_library_handle_is_a_bad_allocation) {
  // The context is the first object the filter library makes for the
  // engine; the engine's own vectors and tables come before it. Find the
  // failure that hits it: the first n whose failure comes from the library.
  bool context_refused = false;
  for (std::uint64_t n = 1; n < 400 && !context_refused; ++n) {
    fail_operator_new_after(n);
    try {
      ts_filter engine(small_camera(), 32001);
      break;
    } catch (const filter::allocation_failure&) {
      context_refused = true;  // the engine turned a null handle into its own failure
    } catch (const std::bad_alloc&) {
    }
  }
  fail_operator_new_after(0);
  EXPECT_TRUE(context_refused);
}

}  // namespace
}  // namespace tessera::engine_test
