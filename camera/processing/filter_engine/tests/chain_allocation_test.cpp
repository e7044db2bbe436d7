#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "chain_fixture.h"
#include "scene_planes.h"

namespace tessera::engine_test {
namespace {

// On a steady scene the frames after the first allocate nothing: planes,
// tables and states come from the construction, the lists keep their room.
// With a saturated patch the one allowed allocation per frame is the list
// of the components saturation filling collects.
TEST(chain_allocation, steady_frames_after_the_first_allocate_nothing) {
  for (const bool patch : {false, true}) {
    scene_request request;
    request.vga = false;
    request.wall_mm = 1200.0;
    request.box_mm = 700.0;
    request.saturated_patch = patch;
    const scene_frame scene = render_scene(request);
    const iq_image frame{scene.i, scene.q};
    for (const auto& preset : load_builtin_filter_presets()) {
      ts_filter engine(scene.camera, 32001);
      engine.current_preset() = preset;
      engine.set_unambiguous_range(scene_range_mm);
      aligned_image<std::uint16_t> depth(scene.width, scene.height), confidence(scene.width, scene.height);
      const auto run = [&] { return engine.filter(frame.i.view(), frame.q.view(), depth.view(), confidence.view()); };
      ASSERT_EQ(run(), 0) << preset.name;
      const allocation_count before = count_allocations();
      for (int f = 0; f < 3; ++f) ASSERT_EQ(run(), 0) << preset.name;
      const allocation_count after = count_allocations();
      EXPECT_EQ(after.aligned_blocks, before.aligned_blocks) << preset.name << (patch ? " with patch" : "");
      const std::uint64_t allowed = patch && preset.saturation_filling.enabled ? 3 : 0;
      EXPECT_LE(after.new_calls - before.new_calls, allowed) << preset.name << (patch ? " with patch" : "");
    }
  }
}

}  // namespace
}  // namespace tessera::engine_test
