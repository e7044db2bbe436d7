#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "frame_sets.h"
#include "processing/band_pool.h"
#include "step_presets.h"
#include "ts_filter_inspector.h"

// The filter engine on the processors' worker pool: every preset that
// switches on one step, every step at once and the built-ins give, frame
// after frame, the bits and engine planes of the engine without a pool, at
// 2, 3 and 8 workers on sizes that are odd or narrower than a vector, and
// at 3 on a scene.
namespace tessera::engine_test {
namespace {

constexpr std::int32_t engine_worker_counts[] = {2, 3, 8};
// The scene is slower: one count of workers there.
constexpr std::int32_t scene_worker_counts[] = {3};

struct preset_run {
  std::vector<chain_run> frames;
  std::vector<unsigned char> planes;
};

// One engine runs every preset over the frames in turn, so that what one
// preset leaves in the temporal states meets the next one alike.
std::vector<preset_run> run_engine(const ts::camera_geometry::camera_parameters& camera,
                                   const std::vector<named_preset>& presets, const std::vector<iq_image>& frames,
                                   std::int32_t workers) {
  band_pool pool(workers);
  ts_filter engine(camera, 32001, pool.runner());
  std::vector<preset_run> runs;
  for (const auto& named : presets) {
    engine.current_preset() = named.preset;
    preset_run run;
    for (const auto& frame : frames) run.frames.push_back(run_chain(engine, frame));
    run.planes = ts_filter_inspector::plane_bytes(engine);
    runs.push_back(std::move(run));
  }
  return runs;
}

void expect_pool_gives_the_lone_result(const ts::camera_geometry::camera_parameters& camera,
                                       const std::vector<iq_image>& frames, const std::string& size,
                                       std::span<const std::int32_t> worker_counts) {
  const auto presets = all_test_presets();
  const auto lone = run_engine(camera, presets, frames, 1);
  for (const std::int32_t workers : worker_counts) {
    const auto pooled = run_engine(camera, presets, frames, workers);
    for (std::size_t p = 0; p < presets.size(); ++p) {
      const std::string where = presets[p].name + " " + size + ", " + std::to_string(workers) + " workers";
      for (std::size_t f = 0; f < frames.size(); ++f) {
        EXPECT_EQ(pooled[p].frames[f].status, lone[p].frames[f].status) << where << " frame " << f;
        EXPECT_TRUE(pooled[p].frames[f].depth == lone[p].frames[f].depth) << where << " frame " << f;
        EXPECT_TRUE(pooled[p].frames[f].confidence == lone[p].frames[f].confidence) << where << " frame " << f;
      }
      EXPECT_TRUE(pooled[p].planes == lone[p].planes) << where;
    }
  }
}

TEST(engine_bands, every_preset_on_the_pool_gives_the_lone_engine_result_on_a_scene) {
  scene_request request;
  request.vga = false;
  expect_pool_gives_the_lone_result(render_scene(request).camera, scene_frames(false, 2), "320x240", scene_worker_counts);
}

TEST(engine_bands, every_preset_on_the_pool_gives_the_lone_engine_result_on_odd_sizes) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{40, 13}, {13, 5}, {9, 3}, {24, 2}}) {
    expect_pool_gives_the_lone_result(small_camera(w, h), generated_frames(w, h, 2),
                                      std::to_string(w) + "x" + std::to_string(h), engine_worker_counts);
  }
}

}  // namespace
}  // namespace tessera::engine_test
