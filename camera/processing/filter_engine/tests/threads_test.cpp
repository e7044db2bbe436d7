#include <gtest/gtest.h>

#include <thread>

#include "chain_fixture.h"
#include "scene_planes.h"

namespace tessera::engine_test {
namespace {

struct stream_result {
  std::vector<chain_run> frames;
};

// One stream: an engine of its own running the preset over the frames.
stream_result run_stream(const scene_frame& scene, const filter_preset_t& preset, const std::vector<iq_image>& frames) {
  ts_filter engine(scene.camera, 32001);
  engine.current_preset() = preset;
  engine.set_unambiguous_range(scene_range_mm);
  stream_result result;
  for (const auto& frame : frames) result.frames.push_back(run_chain(engine, frame));
  return result;
}

// Two engines filter side by side, one with mode1, one with an epsilon
// preset (whose noise tables are per state): each gives what it gives
// alone.
TEST(chain_threads, two_engines_on_two_threads_give_their_lone_results) {
  scene_request request;
  request.vga = false;
  request.wall_mm = 1200.0;
  request.box_mm = 700.0;
  request.read_noise = 6.0;
  std::vector<iq_image> frames;
  scene_frame scene;
  for (std::uint64_t f = 0; f < 3; ++f) {
    request.frame_number = f;
    scene = render_scene(request);
    frames.push_back({scene.i, scene.q});
  }
  const filter_preset_t mode1 = load_builtin_filter_presets()[0];
  filter_preset_t epsilon = mode1;
  epsilon.anisotropic.enabled = false;
  epsilon.epsilon.enabled = true;

  const stream_result alone_mode1 = run_stream(scene, mode1, frames);
  const stream_result alone_epsilon = run_stream(scene, epsilon, frames);
  stream_result side_mode1, side_epsilon;
  std::thread first([&] { side_mode1 = run_stream(scene, mode1, frames); });
  std::thread second([&] { side_epsilon = run_stream(scene, epsilon, frames); });
  first.join();
  second.join();
  for (std::size_t f = 0; f < frames.size(); ++f) {
    EXPECT_EQ(side_mode1.frames[f].depth, alone_mode1.frames[f].depth) << f;
    EXPECT_EQ(side_mode1.frames[f].confidence, alone_mode1.frames[f].confidence) << f;
    EXPECT_EQ(side_epsilon.frames[f].depth, alone_epsilon.frames[f].depth) << f;
    EXPECT_EQ(side_epsilon.frames[f].confidence, alone_epsilon.frames[f].confidence) << f;
  }
}

}  // namespace
}  // namespace tessera::engine_test
