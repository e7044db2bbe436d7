#include "processing/processing_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "filter_preset.h"
#include "ts_filter.h"

namespace tessera {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Direction tables of a quarter-turn resolution are enough for the lookups.
struct direction_tables {
  std::vector<float> cosine = std::vector<float>(32768);
  std::vector<float> sine = std::vector<float>(32768);
  direction_tables() {
    for (std::size_t k = 0; k < cosine.size(); ++k) {
      const double a = 2.0 * M_PI * static_cast<double>(k) / 32768.0;
      const double n = std::fabs(std::cos(a)) + std::fabs(std::sin(a));
      cosine[k] = static_cast<float>(std::cos(a) / n);
      sine[k] = static_cast<float>(std::sin(a) / n);
    }
  }
};

TEST(pc_to_iq, valid_phases_use_the_tables_and_every_code_has_its_value) {
  const direction_tables tables;
  const std::vector<std::uint16_t> phase{0, 8192, 0x8000, 0x8001, 0x8002, 0x8003, 0xFFFF};
  const std::vector<std::uint16_t> confidence{100, 100, 5, 5, 5, 5, 5};
  std::vector<float> i(phase.size()), q(phase.size());
  pc_to_iq(phase.data(), confidence.data(), i.data(), q.data(), tables.cosine.data(), tables.sine.data(), phase.size());
  EXPECT_FLOAT_EQ(i[0], 100.0f);
  EXPECT_FLOAT_EQ(q[0], 0.0f);
  EXPECT_NEAR(i[1], 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(q[1], 100.0f);
  // 32770 is saturated; every other phase beyond the tables reads as invalid.
  const std::vector<float> codes{32766.0f, 32766.0f, 32767.0f, 32766.0f, 32766.0f};
  for (std::size_t k = 0; k < codes.size(); ++k) {
    EXPECT_EQ(i[k + 2], codes[k]) << k;
    EXPECT_EQ(q[k + 2], codes[k]) << k;
  }
}

// Every phase, table entry and code, with confidences of both signs, over
// lengths and starts that leave tails and unaligned vectors: the vector
// forms give the portable form's bits.
TEST(pc_to_iq, every_form_gives_the_portable_bits) {
  const direction_tables tables;
  std::vector<std::uint16_t> phase(65536 + 11), confidence(phase.size());
  for (std::size_t k = 0; k < phase.size(); ++k) {
    phase[k] = static_cast<std::uint16_t>(k * 40503u);  // every 16-bit value, scattered
    confidence[k] = static_cast<std::uint16_t>(k * 2654435761u >> 16);
  }
  std::vector<tq::cpu::simd_form> forms;
  if (tq::cpu::has_sse41()) forms.push_back(tq::cpu::simd_form::sse41);
  if (tq::cpu::has_avx2()) forms.push_back(tq::cpu::simd_form::avx2);
  if (forms.empty()) GTEST_SKIP() << "no vector form";
  for (const std::size_t start : {std::size_t{0}, std::size_t{3}}) {
    for (const std::size_t count : {phase.size() - start, std::size_t{7}, std::size_t{29}}) {
      std::vector<float> i(count), q(count);
      pc_to_iq(phase.data() + start, confidence.data() + start, i.data(), q.data(), tables.cosine.data(),
               tables.sine.data(), count, tq::cpu::simd_form::portable);
      for (const tq::cpu::simd_form form : forms) {
        std::vector<float> vector_i(count, nan), vector_q(count, nan);
        pc_to_iq(phase.data() + start, confidence.data() + start, vector_i.data(), vector_q.data(),
                 tables.cosine.data(), tables.sine.data(), count, form);
        EXPECT_EQ(std::memcmp(vector_i.data(), i.data(), count * sizeof(float)), 0)
            << "form " << static_cast<int>(form) << " start " << start << " count " << count;
        EXPECT_EQ(std::memcmp(vector_q.data(), q.data(), count * sizeof(float)), 0)
            << "form " << static_cast<int>(form) << " start " << start << " count " << count;
      }
    }
  }
}

TEST(depth_integration_correction, both_forms_shift_clamp_and_keep_codes) {
  struct row {
    float offset;
    float range_m;
    std::uint16_t in;
    std::uint16_t out16;
    float out_float;
  };
  const std::vector<row> rows{
      {10.0f, 5.0f, 5, 0, 0.0f},              // below zero
      {10.0f, 5.0f, 32002, 32002, 32002.0f},  // code kept
      {10.0f, 5.0f, 32001, 32001, 32001.0f},
      {-100.0f, 2.5f, 2450, 2500, 2500.0f},  // above the range
      {0.4f, 5.0f, 1000, 1000, 999.6f},      // rounded in the 16-bit form
      {-1e9f, 5.0f, 100, 5000, 5000.0f},     // an offset far beyond 16 bits
      {nan, 5.0f, 100, 0, 0.0f},             // not finite counts as 0
  };
  for (const auto& r : rows) {
    std::uint16_t depth16 = r.in;
    float depth = r.in;
    depth_integration_correction(&depth16, 1, r.offset, r.range_m);
    depth_integration_correction(&depth, 1, r.offset, r.range_m);
    EXPECT_EQ(depth16, r.out16) << r.in << " " << r.offset;
    EXPECT_FLOAT_EQ(depth, r.out_float) << r.in << " " << r.offset;
  }
}

TEST(color_dependency_correction, offsets_follow_the_three_segments_and_spare_codes) {
  // c1 = 100 (o1 = 10), c2 = 200 (o2 = 20), c3 = 300 (o3 = 40).
  const std::array<float, 6> points{100.0f, 10.0f, 200.0f, 20.0f, 300.0f, 40.0f};
  struct row {
    std::uint16_t phase;
    std::uint16_t confidence;
    std::uint16_t corrected;
  };
  const std::vector<row> rows{
      {1000, 50, 1010},      // below c1
      {1000, 150, 1015},     // first slope
      {1000, 250, 1030},     // second slope
      {1000, 300, 1000},     // from c3 on: unchanged
      {32760, 50, 32767},    // clamped at the top
      {0x8001, 50, 0x8001},  // invalid stays invalid
      {0x8002, 50, 0x8002}, {0x8005, 50, 0x8005},
  };
  for (const auto& r : rows) {
    std::uint16_t phase = r.phase;
    color_dependency_correction(&phase, &r.confidence, 1, points);
    EXPECT_EQ(phase, r.corrected) << r.phase << " " << r.confidence;
  }
  std::uint16_t phase = 5;
  const std::uint16_t confidence = 50;
  color_dependency_correction(&phase, &confidence, 1, {100.0f, -10.0f, 200.0f, 0.0f, 300.0f, 0.0f});
  EXPECT_EQ(phase, 0);
  // Control points that make no number leave the phase as it was.
  color_dependency_correction(&phase, &confidence, 1, {100.0f, nan, 200.0f, 0.0f, 300.0f, 0.0f});
  EXPECT_EQ(phase, 0);
}

TEST(depth_to_phase, codes_and_the_clamp_at_the_range) {
  const float range = 1500.0f;
  const std::vector<std::uint16_t> depth{0, 750, 1500, 1600, 32001, 32002, 32005, 0xFFFF};
  std::vector<std::uint16_t> phase(depth.size());
  depth_to_phase(depth.data(), phase.data(), depth.size(), range);
  EXPECT_EQ(phase, (std::vector<std::uint16_t>{0, 16384, 32767, 32767, 0x8001, 0x8002, 0x8002, 0}));
}

// Every 16-bit depth over ranges that round, clamp at both ends, overflow
// to infinity and scale by zero, from starts and lengths that leave tails
// and unaligned vectors: the vector forms give the portable form's bits.
TEST(depth_to_phase, every_form_gives_the_portable_bits) {
  std::vector<std::uint16_t> depth(65536 + 11);
  for (std::size_t k = 0; k < depth.size(); ++k) depth[k] = static_cast<std::uint16_t>(k * 40503u);
  std::vector<tq::cpu::simd_form> forms;
  if (tq::cpu::has_sse41()) forms.push_back(tq::cpu::simd_form::sse41);
  if (tq::cpu::has_avx2()) forms.push_back(tq::cpu::simd_form::avx2);
  if (forms.empty()) GTEST_SKIP() << "no vector form";
  const float inf = std::numeric_limits<float>::infinity();
  for (const float range : {1500.0f, 7494.8f, 0.7f, 1e-30f, -1500.0f, inf}) {
    for (const std::size_t start : {std::size_t{0}, std::size_t{3}}) {
      for (const std::size_t count : {depth.size() - start, std::size_t{7}, std::size_t{29}}) {
        std::vector<std::uint16_t> phase(count);
        depth_to_phase(depth.data() + start, phase.data(), count, range, tq::cpu::simd_form::portable);
        for (const tq::cpu::simd_form form : forms) {
          std::vector<std::uint16_t> vector_phase(count, 0xabcd);
          depth_to_phase(depth.data() + start, vector_phase.data(), count, range, form);
          EXPECT_EQ(vector_phase, phase) << "form " << static_cast<int>(form) << " range " << range << " start "
                                         << start << " count " << count;
        }
      }
    }
  }
}

TEST(vertices_to_millimetres, metres_and_codes_become_millimetres_in_both_forms) {
  // x, y, depth planes of two pixels.
  std::vector<float> vertices{0.25f, -0.0015f, 0.5f, 0.1f, 1.5f, -1.0f};
  std::vector<std::int16_t> vertices16(6);
  vertices_to_millimetres(vertices.data(), vertices16.data(), 2);
  EXPECT_EQ(vertices, (std::vector<float>{250.0f, -1.5f, 500.0f, 100.0f, 1500.0f, 32001.0f}));
  EXPECT_EQ(vertices16, (std::vector<std::int16_t>{250, -1, 500, 100, 1500, 32001}));
  // The 16-bit form clamps what lies beyond it and holds 0 for what is not
  // finite.
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> far{40.0f, -40.0f, nan, inf, 0x1p-8f, -0x1p-12f, 33.0f, -0.5f, -inf};
  std::vector<std::int16_t> far16(9);
  vertices_to_millimetres(far.data(), far16.data(), 3);
  EXPECT_EQ(far16, (std::vector<std::int16_t>{32767, -32768, 0, 0, 4, 0, 32767, 32001, 0}));
}

TEST(confidence_saturation_filling, saturated_zero_confidences_take_the_largest_valid_one) {
  const std::vector<std::uint16_t> phase{100, 0x8002, 0x8002, 0x8001, 200, 300};
  std::vector<std::uint16_t> confidence{40, 0, 7, 900, 0, 60};
  const std::vector<std::int16_t> depth{10, 32002, 32002, 32001, 32002, 10};
  auto plain = confidence;
  confidence_saturation_filling(plain.data(), phase.data(), nullptr, phase.size(), 0x8002);
  // The invalid pixel's 900 is not a valid confidence; non-zero ones stay.
  EXPECT_EQ(plain, (std::vector<std::uint16_t>{40, 60, 7, 900, 0, 60}));
  confidence_saturation_filling(confidence.data(), phase.data(), depth.data(), phase.size(), 0x8002);
  EXPECT_EQ(confidence, (std::vector<std::uint16_t>{40, 60, 7, 900, 60, 60}));
}

TEST(filter_camera_parameters, the_engine_gets_the_lens_with_the_last_two_values_apart) {
  configuration_data_t configuration;
  configuration.native_width = 640;
  configuration.native_height = 480;
  const phasekit_intrinsics_t lens{{0, 0}, 500.0f, 501.0f, 320.0f, 240.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  const auto camera = filter_camera_parameters(configuration, lens);
  EXPECT_EQ(camera.width, 640);
  EXPECT_EQ(camera.height, 480);
  EXPECT_EQ((std::vector<float>{camera.fx, camera.fy, camera.cx, camera.cy, camera.k1, camera.k2, camera.k3, camera.k4,
                                camera.extra[0], camera.extra[1]}),
            (std::vector<float>{500.0f, 501.0f, 320.0f, 240.0f, 0.1f, 0.2f, 0.3f, 0.0f, 0.4f, 0.5f}));
}

TEST(binning_factors, only_binning_with_subsampling_gives_the_preset_factors) {
  EXPECT_EQ(binning_factors(nullptr), std::make_pair(1, 1));
  ts::camera_geometry::camera_parameters camera;
  camera.width = 16;
  camera.height = 8;
  camera.fx = camera.fy = 16.0f;
  ts_filter engine(camera, 32001);
  auto& binning = engine.current_preset().binning;
  binning.num_h = 2;
  binning.num_v = 4;
  for (const bool enabled : {false, true}) {
    for (const bool subsampling : {false, true}) {
      binning.enabled = enabled;
      binning.subsampling = subsampling;
      const auto expected = enabled && subsampling ? std::make_pair(2, 4) : std::make_pair(1, 1);
      EXPECT_EQ(binning_factors(&engine), expected) << enabled << subsampling;
    }
  }
}

// Binning, or saturation filling on confidence or with invalid depth
// matched to null confidence; never matching alone.
TEST(engine_fills_saturation, binning_or_saturation_filling_with_one_of_its_two_switches) {
  EXPECT_FALSE(engine_fills_saturation(nullptr));
  ts::camera_geometry::camera_parameters camera;
  camera.width = 16;
  camera.height = 8;
  camera.fx = camera.fy = 16.0f;
  ts_filter engine(camera, 32001);
  filter_preset_t& preset = engine.current_preset();
  for (int bits = 0; bits < 16; ++bits) {
    preset.binning.enabled = (bits & 1) != 0;
    preset.saturation_filling.enabled = (bits & 2) != 0;
    preset.saturation_filling.enabled_on_confidence = (bits & 4) != 0;
    preset.match_invalid_depth_with_null_confidence.enabled = (bits & 8) != 0;
    const bool expected = (bits & 1) != 0 || ((bits & 2) != 0 && (bits & 12) != 0);
    EXPECT_EQ(engine_fills_saturation(&engine), expected) << bits;
  }
}

}  // namespace
}  // namespace tessera

namespace tessera {
namespace {

TEST(remap_plane, points_inside_take_the_rounded_source_and_the_last_half_pixel_stays_inside) {
  // 3 x 2 plane; identity lens (fx = fy = 1, cx = cy = 0), so the table
  // holds source coordinates directly.
  std::vector<std::uint16_t> plane{10, 11, 12, 20, 21, 22};
  std::vector<std::uint16_t> copy(plane.size());
  const std::vector<float> table{
      2.7f,  1.8f,  // last half pixel of both axes: (2, 1)
      0.4f,  0.4f,  // rounds to (0, 0)
      -0.1f, 0.0f,  // outside: keeps its value
      1.5f,  0.0f,  // rounds to (2, 0)
      0.0f,  2.0f,  // outside below
      3.0f,  1.0f,  // outside right
  };
  phasekit_intrinsics_t lens{};
  lens.fx = lens.fy = 1.0f;
  remap_plane(plane.data(), copy.data(), table.data(), lens, 3, 2);
  EXPECT_EQ(plane, (std::vector<std::uint16_t>{22, 10, 12, 12, 21, 22}));
}

}  // namespace
}  // namespace tessera
