#include <gtest/gtest.h>

#include "scene_planes.h"
#include "step_presets.h"
#include "test_planes.h"
#include "tq/cpu.h"
#include "ts_filter_inspector.h"
#include "tsfilter_internal.h"

namespace tessera::engine_test {
namespace {

struct outputs {
  std::vector<chain_run> frames;
  std::vector<unsigned char> planes;
};

// Runs the preset over the frames on an engine whose context is switched to
// the form.
outputs run_form(const ts::camera_geometry::camera_parameters& camera, const filter_preset_t& preset,
                 const std::vector<iq_image>& frames, std::uint8_t form) {
  ts_filter engine(camera, 32001);
  filter::set_simd_form(engine.context(), form);
  engine.current_preset() = preset;
  outputs out;
  for (const auto& frame : frames) out.frames.push_back(run_chain(engine, frame));
  out.planes = ts_filter_inspector::plane_bytes(engine);
  return out;
}

std::vector<iq_image> scene_frames(bool vga, int count) {
  std::vector<iq_image> frames;
  for (int f = 0; f < count; ++f) {
    scene_request request;
    request.vga = vga;
    request.wall_mm = 1200.0;
    request.box_mm = 700.0;
    request.saturated_patch = true;
    request.read_noise = 6.0;
    request.frame_number = static_cast<std::uint64_t>(f);
    scene_frame scene = render_scene(request);
    frames.push_back({std::move(scene.i), std::move(scene.q)});
  }
  return frames;
}

std::vector<iq_image> generated_frames(int width, int height, int count) {
  std::vector<iq_image> frames;
  for (int f = 0; f < count; ++f) {
    const auto planes = filter_test::generate_iq_planes(width, height, 7u + static_cast<std::uint32_t>(f));
    iq_image frame{aligned_image<float>(width, height), aligned_image<float>(width, height)};
    for (std::size_t k = 0; k < planes.i.size(); ++k) {
      frame.i[k] = planes.i[k];
      frame.q[k] = planes.q[k];
    }
    frames.push_back(std::move(frame));
  }
  return frames;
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
    const outputs sse = run_form(camera, preset, frames, TSFILTER_FORM_SSE);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      EXPECT_EQ(sse.frames[f].status, portable.frames[f].status) << name << " " << size << " frame " << f;
      EXPECT_TRUE(sse.frames[f].depth == portable.frames[f].depth) << name << " " << size << " frame " << f;
      EXPECT_TRUE(sse.frames[f].confidence == portable.frames[f].confidence) << name << " " << size << " frame " << f;
    }
    EXPECT_TRUE(sse.planes == portable.planes) << name << " " << size;
  }
}

// The chain's SSE steps and their portable twins give the same bits on
// every output and engine plane, over several frames.
TEST(chain_forms, sse_and_portable_agree_on_scene_planes) {
  if (!tq::cpu::has_sse41()) GTEST_SKIP() << "no SSE4.1";
  for (const bool vga : {true, false}) {
    const auto frames = scene_frames(vga, 3);
    scene_request request;
    request.vga = vga;
    const scene_frame first = render_scene(request);
    expect_same_forms(first.camera, frames, vga ? "640x480" : "320x240");
  }
}

TEST(chain_forms, sse_and_portable_agree_on_sizes_that_are_not_multiples_of_8) {
  if (!tq::cpu::has_sse41()) GTEST_SKIP() << "no SSE4.1";
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{100, 7}, {13, 5}, {9, 3}}) {
    expect_same_forms(small_camera(w, h), generated_frames(w, h, 3), std::to_string(w) + "x" + std::to_string(h));
  }
}

}  // namespace
}  // namespace tessera::engine_test
