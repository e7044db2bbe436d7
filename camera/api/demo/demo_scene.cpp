// The depth demo's hand on the simulated rack (the C interface has none).
#include "demo_scene.h"

#include "payload_builder.h"
#include "sim/module.h"
#include "sim/rack.h"

namespace {

constexpr std::uint32_t demo_uid = 0x0F01;

}  // namespace

extern "C" bool demo_show_wall(double distance_mm, double reflectivity) {
  const auto modules = sim::rack::instance().modules();
  if (modules.empty()) return false;
  sim::scene::scene scene;
  scene.planes.push_back({{0.0, 0.0, distance_mm / 1000.0}, {0.0, 0.0, -1.0}, reflectivity});
  const auto calibration = tessera::testing::image_calibration_entry("tq720a_single", demo_uid);
  for (const auto& module : modules) module->set_scene(tessera::testing::scene_for_calibration(scene, calibration, {}));
  return true;
}
