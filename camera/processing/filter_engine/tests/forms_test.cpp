#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "frame_sets.h"
#include "iq_depth_conversions.h"
#include "scene_planes.h"
#include "step_presets.h"
#include "test_planes.h"
#include "tq/cpu.h"
#include "ts_filter_inspector.h"
#include "tsfilter_internal.h"

namespace tessera::engine_test {
namespace {

// An engine after its run, kept so that its planes can be compared in place.
struct outputs {
  std::unique_ptr<ts_filter> engine;
  std::vector<chain_run> frames;
};

// Runs the preset over the frames on an engine whose context is switched to
// the form.
outputs run_form(const ts::camera_geometry::camera_parameters& camera, const filter_preset_t& preset,
                 const std::vector<iq_image>& frames, std::uint8_t form) {
  outputs out{std::make_unique<ts_filter>(camera, 32001), {}};
  filter::set_simd_form(out.engine->context(), form);
  out.engine->current_preset() = preset;
  for (const auto& frame : frames) out.frames.push_back(run_chain(*out.engine, frame));
  return out;
}

// The vector forms of the library's contexts this processor can run.
std::vector<std::uint8_t> vector_forms() {
  std::vector<std::uint8_t> forms{TSFILTER_FORM_SSE};
  if (tq::cpu::has_avx2()) forms.push_back(TSFILTER_FORM_AVX2);
  return forms;
}

// The filter library's body and anisotropic filters agree between their
// forms only within tolerances (its own agreement tests check them), so
// they are left out here; epsilon and the median agree bit for bit.
void expect_same_forms(const ts::camera_geometry::camera_parameters& camera, const std::vector<iq_image>& frames,
                       const std::string& size) {
  for (auto [name, preset] : all_test_presets()) {
    if (preset.body.enabled || preset.anisotropic.enabled) name += " (without its I/Q filter)";
    preset.body.enabled = preset.anisotropic.enabled = false;
    const outputs portable = run_form(camera, preset, frames, TSFILTER_FORM_PORTABLE);
    for (const std::uint8_t form : vector_forms()) {
      const std::string where = name + " " + size + " form " + std::to_string(form);
      const outputs vector = run_form(camera, preset, frames, form);
      for (std::size_t f = 0; f < frames.size(); ++f) {
        EXPECT_EQ(vector.frames[f].status, portable.frames[f].status) << where << " frame " << f;
        EXPECT_TRUE(vector.frames[f].depth == portable.frames[f].depth) << where << " frame " << f;
        EXPECT_TRUE(vector.frames[f].confidence == portable.frames[f].confidence) << where << " frame " << f;
      }
      EXPECT_TRUE(ts_filter_inspector::same_planes(*vector.engine, *portable.engine)) << where;
    }
  }
}

// The chain's SSE steps and their portable twins give the same bits on
// every output and engine plane, over several frames.
TEST(chain_forms, sse_and_portable_agree_on_scene_planes) {
  if (!tq::cpu::has_sse41()) GTEST_SKIP() << "no SSE4.1";
  for (const bool vga : {true, false}) {
    expect_same_forms(scene_camera(vga), scene_frames(vga, 3), vga ? "640x480" : "320x240");
  }
}

TEST(chain_forms, sse_and_portable_agree_on_sizes_that_are_not_multiples_of_8) {
  if (!tq::cpu::has_sse41()) GTEST_SKIP() << "no SSE4.1";
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{100, 7}, {13, 5}, {9, 3}}) {
    expect_same_forms(small_camera(w, h), generated_frames(w, h, 3), std::to_string(w) + "x" + std::to_string(h));
  }
}

// Conversion A on every pairing of awkward I and Q values (NaN, infinities,
// signed zeros, the markers and their neighbours, values beyond 16 bits, a
// denormal), over lengths and starts that leave tails and unaligned
// vectors: every vector form gives the portable depths and confidences (a
// NaN confidence only as a NaN: its sign and payload follow the compiler's
// operand order).
TEST(chain_forms, conversion_a_gives_the_portable_bits_on_awkward_values) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values{nan,      -nan,     inf,    -inf,    0.0f,    -0.0f,  1e-40f, 32765.9f, 32766.0f,
                                  32767.0f, 32768.0f, -32767.0f, 1e30f, -1e30f, 917.25f, -45.5f, 3.0f};
  std::vector<float> i, q;
  for (const float a : values) {
    for (const float b : values) {
      i.push_back(a);
      q.push_back(b);
    }
  }
  std::vector<simd_form> forms;
  if (tq::cpu::has_sse41()) forms.push_back(simd_form::sse);
  if (tq::cpu::has_avx2()) forms.push_back(simd_form::avx2);
  if (forms.empty()) GTEST_SKIP() << "no vector form";
  for (const std::size_t start : {std::size_t{0}, std::size_t{3}}) {
    for (const std::size_t count : {i.size() - start, i.size() - start - 8, std::size_t{7}, std::size_t{23}}) {
      std::vector<std::uint16_t> depth(count);
      std::vector<float> confidence(count);
      iq_to_depth_confidence(i.data() + start, q.data() + start, depth.data(), confidence.data(), count, 2449.2847f,
                             simd_form::portable);
      for (const simd_form form : forms) {
        std::vector<std::uint16_t> vector_depth(count, 1);
        std::vector<float> vector_confidence(count, 1.0f);
        iq_to_depth_confidence(i.data() + start, q.data() + start, vector_depth.data(), vector_confidence.data(),
                               count, 2449.2847f, form);
        for (std::size_t k = 0; k < count; ++k) {
          const std::string where = "form " + std::to_string(static_cast<int>(form)) + " start " +
                                    std::to_string(start) + " pixel " + std::to_string(k) + " I " +
                                    std::to_string(i[start + k]) + " Q " + std::to_string(q[start + k]);
          EXPECT_EQ(vector_depth[k], depth[k]) << where;
          if (std::isnan(confidence[k])) {
            EXPECT_TRUE(std::isnan(vector_confidence[k])) << where;
          } else {
            EXPECT_EQ(std::memcmp(&vector_confidence[k], &confidence[k], sizeof(float)), 0) << where;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessera::engine_test
