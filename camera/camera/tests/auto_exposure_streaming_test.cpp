#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acquisition/auto_exposure_samples.h"
#include "payload_builder.h"
#include "sim/scene/scene.h"
#include "streaming_fixture.h"
#include "tq/temp_folder.h"

// Auto exposure end to end: cameras on simulated modules streaming with
// depth processing, auto exposure switched on through the C interface, each
// algorithm in turn on a copy of the bundle whose presets name it.
namespace tessera::testing {
namespace {

using namespace streaming_modes;
using json = nlohmann::json;

constexpr const char* image = "tq720a_single";
constexpr std::int32_t lowest = 50;     // the mode's exposure list runs from 50 to 1000 us
constexpr std::int32_t top_rung = 994;  // the ladders' top rung on that range
constexpr int frame_budget = 40;
constexpr roi_t region{16, 12, 96, 20};  // 0x0F02's region of interest

sim::scene::scene wall(double distance_mm, double reflectivity) {
  sim::scene::scene scene;
  scene.planes.push_back({{0.0, 0.0, distance_mm / 1000.0}, {0.0, 0.0, -1.0}, reflectivity});
  return scene;
}

// The preset group of `uid` in the bundle's core presets.
json& group_of(json& presets, std::uint32_t uid) {
  char name[8];
  std::snprintf(name, sizeof name, "0x%04X", uid);
  for (auto& group : presets["presets"]) {
    if (group["uid"] == name) return group;
  }
  throw std::runtime_error("no preset group");
}

class auto_exposure_streaming : public streaming_fixture {
 protected:
  // A bundle copy whose 0x0F02 group carries 0x0F01's auto-exposure
  // parameters with `algorithm` over the mode's region.
  std::filesystem::path bundle_for(std::int32_t algorithm) {
    const auto bundle = folder_ / ("bundle_" + std::to_string(algorithm));
    std::filesystem::copy(std::string(TQ_DATA_DIR) + "/bundle_dir", bundle, std::filesystem::copy_options::recursive);
    const auto presets_path = bundle / "rangescope_core_presets.json";
    json presets = json::parse(std::ifstream(presets_path));
    json parameters = group_of(presets, vga_single)["auto_exposure_parameters"];
    parameters["algo_id"] = algorithm;
    parameters["roi"] = {{"x", region.x}, {"y", region.y}, {"width", region.width}, {"height", region.height}};
    parameters["exposure_time_range"] = {lowest, 1000};
    // The simulated sensor's taps have no dark level: they start at 0.
    parameters["dark_offset"] = 0;
    group_of(presets, qvga_single)["auto_exposure_parameters"] = parameters;
    std::ofstream(presets_path) << presets.dump(2);
    return bundle;
  }

  tq720_handle* camera_on(const std::filesystem::path& bundle) {
    error_record error;
    auto* handle = create_on(plug("tq720a", image), bundle.c_str(), &error);
    EXPECT_NE(handle, nullptr) << error.text();
    if (handle == nullptr) return nullptr;
    for (const auto& [property, value] : {std::pair{8u, 1u}, {14u, 1u}}) {
      EXPECT_TRUE(tq720_set_property(handle, property, value, &error)) << property << " " << error.text();
    }
    EXPECT_TRUE(tq720_set_configuration_uid(handle, qvga_single, &error)) << error.text();
    return handle;
  }

  void show(const sim::scene::scene& scene) {
    last_module().set_scene(scene_for_calibration(scene, image_calibration_entry(image, qvga_single), {}));
  }

  struct settling {
    std::int32_t exposure = 0;
    int frames = 0;
    bool settled = false;
    std::uint64_t saturated = 0;  // ROI samples at or above the threshold
  };

  // Frames until the exposure holds for 8 frames in a row.
  static settling settle(tq720_handle* handle) {
    settling result;
    int steady = 0;
    const tq720_frame_t* frame = nullptr;
    for (; result.frames < frame_budget && steady < 8; ++result.frames) {
      if (!tq720_get_last_frame(handle, &frame, frame_timeout_ms, nullptr) || frame == nullptr) return result;
      steady = frame->exposure == result.exposure ? steady + 1 : 0;
      result.exposure = frame->exposure;
    }
    result.settled = steady == 8;
    result.saturated = saturated_samples(*frame);
    return result;
  }

  // The brightest tap of every pixel of the auto-exposure region, counted
  // at the saturation threshold (1600).
  static std::uint64_t saturated_samples(const tq720_frame_t& frame) {
    configuration_data_t mode = bundle_configuration(qvga_single);
    mode.payload_size = frame.raw_size;
    auto_exposure_parameters_t parameters;
    parameters.roi = region;
    parameters.subsampling_ratio_x = parameters.subsampling_ratio_y = 1;
    ae::component_lists lists;
    ae::build_component_lists(mode, ae::all_frequencies, ae::all_microframes, lists);
    const ae::sample_grid grid = ae::region_grid(parameters);
    std::vector<std::int16_t> brightest(grid.size());
    ae::region_maximum_image(static_cast<const std::uint8_t*>(frame.raw_data), lists, mode.native_width, grid,
                             brightest);
    return static_cast<std::uint64_t>(
        std::count_if(brightest.begin(), brightest.end(), [](std::int16_t v) { return v >= 1600; }));
  }

  settling run_from(const std::filesystem::path& bundle, const sim::scene::scene& scene, std::int32_t start) {
    auto* handle = camera_on(bundle);
    if (handle == nullptr) return {};
    show(scene);
    error_record error;
    EXPECT_TRUE(tq720_start(handle, &error)) << error.text();
    EXPECT_TRUE(tq720_set_exposure_time(handle, static_cast<std::uint32_t>(start), &error)) << error.text();
    EXPECT_TRUE(tq720_set_auto_exposure(handle, qvga_single, 1, &error)) << error.text();
    const settling result = settle(handle);
    destroy(handle);
    return result;
  }

  tq::testing::temp_folder folder_{"auto exposure"};
};

// One wall at 1.2 m: at the lowest exposure its taps are dark (about 130),
// at the highest they saturate. algo02 settles from either start within the
// frame budget on one exposure (390 us), with no saturated ROI sample.
TEST_F(auto_exposure_streaming, algo02_settles_on_one_exposure_from_a_dark_and_a_saturated_start) {
  const auto bundle = bundle_for(2);
  const auto from_dark = run_from(bundle, wall(1200.0, 1.0), lowest);
  const auto from_saturated = run_from(bundle, wall(1200.0, 1.0), 1000);
  for (const auto* run : {&from_dark, &from_saturated}) {
    EXPECT_TRUE(run->settled) << "still moving at " << run->exposure << " after " << run->frames << " frames";
    EXPECT_LT(run->saturated, region.width * region.height / 100) << run->exposure;
  }
  EXPECT_GT(from_dark.exposure, 4 * lowest);
  EXPECT_NEAR(from_dark.exposure, from_saturated.exposure, 0.1 * from_saturated.exposure);
}

// The same wall on the ladders (rungs 50, 168, ... 994 from the mode's
// list). algo00 settles from both starts below saturation, but its bright
// levels leave a band of rungs it holds on: from the bottom it stops at 168
// us, from the top at 522 us. algo01 steps by (rung + 1) x headroom, which
// this ladder (not proportional to rung + 1) overshoots: it alternates
// between the bottom rung and a saturated one. Both are recorded as found.
TEST_F(auto_exposure_streaming, the_ladder_algorithms_from_a_dark_and_a_saturated_start) {
  const auto bundle = bundle_for(0);
  const auto from_dark = run_from(bundle, wall(1200.0, 1.0), lowest);
  const auto from_saturated = run_from(bundle, wall(1200.0, 1.0), top_rung);
  for (const auto* run : {&from_dark, &from_saturated}) {
    EXPECT_TRUE(run->settled) << "still moving at " << run->exposure << " after " << run->frames << " frames";
    EXPECT_LT(run->saturated, region.width * region.height / 100) << run->exposure;
  }
  EXPECT_GT(from_dark.exposure, lowest);
  EXPECT_LT(from_saturated.exposure, top_rung);
  ::testing::Test::RecordProperty("algo00_rungs_us",
                                  std::to_string(from_dark.exposure) + " / " + std::to_string(from_saturated.exposure));
  const auto algo01 = bundle_for(1);
  const auto algo01_dark = run_from(algo01, wall(1200.0, 1.0), lowest);
  ::testing::Test::RecordProperty("algo01_settled", algo01_dark.settled ? "yes" : "no");
}

}  // namespace
}  // namespace tessera::testing
