#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acquisition/auto_exposure_samples.h"
#include "payload_builder.h"
#include "sim/scene/scene.h"
#include "source_paths.h"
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

// A near box over the detection window, auto exposure switched on while
// streaming from a dark start, the box then darkened, then taken away;
// the exposures of each stage, with blockage detection on or off.
struct blockage_run {
  std::vector<std::int32_t> box, darker_box, clear;
};

// The frames a stage runs: the switching count, the frames a request takes
// to reach the sensor and a newly set scene to reach the frames, then a
// steady stretch.
constexpr int stage_frames = 16;
constexpr int stage_settling = 8;

// Index of the first exposure of `stage` unlike `before`, or the stage's
// size.
std::size_t first_change(const std::vector<std::int32_t>& stage, std::int32_t before) {
  return static_cast<std::size_t>(
      std::find_if(stage.begin(), stage.end(), [&](std::int32_t exposure) { return exposure != before; }) -
      stage.begin());
}

bool holds(const std::vector<std::int32_t>& stage, std::size_t from, std::int32_t exposure) {
  return stage.size() == stage_frames && std::all_of(stage.begin() + static_cast<std::ptrdiff_t>(from), stage.end(),
                                                     [&](std::int32_t value) { return value == exposure; });
}

class auto_exposure_streaming : public streaming_fixture {
 protected:
  // A bundle copy whose 0x0F02 group carries 0x0F01's auto-exposure
  // parameters with `algorithm` over the mode's region.
  std::filesystem::path bundle_for(std::int32_t algorithm) {
    const auto bundle = bundle_copy("bundle_" + std::to_string(algorithm));
    rewrite(bundle / "rangescope_core_presets.json", [algorithm](json& presets) {
      json parameters = group_of(presets, vga_single)["auto_exposure_parameters"];
      parameters["algo_id"] = algorithm;
      parameters["roi"] = {{"x", region.x}, {"y", region.y}, {"width", region.width}, {"height", region.height}};
      parameters["exposure_time_range"] = {lowest, 1000};
      // The simulated sensor's taps have no dark level: they start at 0.
      parameters["dark_offset"] = 0;
      group_of(presets, qvga_single)["auto_exposure_parameters"] = parameters;
    });
    return bundle;
  }

  std::filesystem::path bundle_copy(const std::string& name) const {
    const auto bundle = folder_ / name;
    std::filesystem::copy(std::string(TQ_DATA_DIR) + "/bundle_dir", bundle, std::filesystem::copy_options::recursive);
    return bundle;
  }

  tq720_handle* camera_on(const std::filesystem::path& bundle, std::uint32_t uid = qvga_single) {
    error_record error;
    auto* handle = create_on(plug("tq720a", image), bundle.c_str(), &error);
    EXPECT_NE(handle, nullptr) << error.text();
    if (handle == nullptr) return nullptr;
    for (const auto& [property, value] : {std::pair{8u, 1u}, {14u, 1u}}) {
      EXPECT_TRUE(tq720_set_property(handle, property, value, &error)) << property << " " << error.text();
    }
    EXPECT_TRUE(tq720_set_configuration_uid(handle, uid, &error)) << error.text();
    return handle;
  }

  void show(const sim::scene::scene& scene, std::uint32_t uid = qvga_single) {
    last_module().set_scene(scene_for_calibration(scene, image_calibration_entry(image, uid), {}));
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

  blockage_run run_blockage_stages(bool detect) {
    // Real time: a sanitizer build renders a 640 x 480 frame in a second or
    // more on a loaded machine, which must stay within the part time-out
    // and the exposure change's wait for the module.
    const tq::clock::scoped_scale vga_clock{1.0};
    blockage_run run;
    auto* handle = camera_on(bundle_with_blockage_detection(detect), vga_single);
    if (handle == nullptr) return run;
    const auto box_of = [](double reflectivity) {
      sim::scene::scene scene = wall(1200.0, 1.0);
      // 240 x 180 mm at 300 mm: about 70 % of the region each way.
      scene.boxes.push_back({{-0.12, -0.09, 0.3}, {0.12, 0.09, 0.35}, reflectivity});
      return scene;
    };
    show(box_of(0.3), vga_single);
    error_record error;
    EXPECT_TRUE(tq720_start(handle, &error)) << error.text();
    // The exposure call gives the module 2 s to run the mode; under a
    // sanitizer on a loaded machine the first frame can take longer.
    const tq720_frame_t* first = nullptr;
    EXPECT_TRUE(tq720_get_last_frame(handle, &first, frame_timeout_ms, &error)) << error.text();
    EXPECT_TRUE(tq720_set_exposure_time(handle, lowest, &error)) << error.text();
    EXPECT_TRUE(tq720_set_auto_exposure(handle, vga_single, 1, &error)) << error.text();
    run.box = exposures_of(handle, stage_frames);
    show(box_of(0.05), vga_single);
    run.darker_box = exposures_of(handle, stage_frames);
    show(wall(1200.0, 1.0), vga_single);
    run.clear = exposures_of(handle, stage_frames);
    destroy(handle);
    return run;
  }

  // A bundle copy whose 0x0F01 group detects a near object over the centre
  // of the view, with the mode's post-filter preset binning 4x4: the
  // histogram's peak counts at most 32767 pixels, which the 480x360 region
  // exceeds unbinned (120x90 binned).
  std::filesystem::path bundle_with_blockage_detection(bool detect) {
    const auto bundle = bundle_copy(detect ? "bundle blockage" : "bundle no blockage");
    rewrite(bundle / "rangescope_core_presets.json", [detect](json& presets) {
      json& detection = group_of(presets, vga_single)["detect_blk_parameters"];
      detection["enable_detect"] = detect;
      detection["roi"] = {{"x", window.x}, {"y", window.y}, {"width", window.width}, {"height", window.height}};
      // Blocked: the window's valid depths average below 1 m (any count of
      // them), the commonest 100 mm bin is a near one (below 1 m) with
      // more than 1000 pixels, and more than 1000 pixels lie within 500 mm.
      // The confidence band is left open: the scene's amplitude sets it.
      detection["max_roi_valid_pixel_number"] = 32767;
      detection["max_roi_valid_average_depth"] = 1000;
      detection["min_all_valid_pixel_number"] = 0;
      detection["depth_most_frequent_bin_number"] = 10;
      detection["depth_most_frequent_count_value_range"] = {1000, 32767};
      detection["min_near_distance_pixel_number"] = 1000;
      detection["near_distance_depth_bin_number"] = 4;
      detection["roi_confidence_average_range"] = {0.0, 1.0e9};
      detection["state_switching_count"] = {switching_count, switching_count};
    });
    rewrite(bundle / "tq280_filter_presets.json", [](json& document) {
      for (auto& preset : document["tq280_filter_presets"]["presets"]) {
        if (preset["id"] != 1) continue;
        json& binning = preset["filters"]["binning"];
        binning["enabled"] = binning["subsampling"] = true;
        binning["num_h"] = binning["num_v"] = 4;
      }
    });
    return bundle;
  }

  template <typename Edit>
  static void rewrite(const std::filesystem::path& path, Edit edit) {
    json document = json::parse(std::ifstream(path));
    edit(document);
    std::ofstream(path) << document.dump(2);
  }

  // The exposures of the next `count` frames.
  static std::vector<std::int32_t> exposures_of(tq720_handle* handle, int count) {
    std::vector<std::int32_t> exposures;
    const tq720_frame_t* frame = nullptr;
    for (int i = 0; i < count; ++i) {
      if (!tq720_get_last_frame(handle, &frame, frame_timeout_ms, nullptr) || frame == nullptr) break;
      exposures.push_back(frame->exposure);
    }
    return exposures;
  }

  static constexpr roi_t window{240, 180, 160, 120};  // the centre of 0x0F01's picture
  static constexpr std::uint16_t switching_count = 3;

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

// Blocked after the switching count, auto exposure holds the exposure it
// had while the box turns darker, where it otherwise steps up; with the
// box gone it moves again, no sooner than the switching count of clear
// frames.
TEST_F(auto_exposure_streaming, a_near_box_holds_the_exposure_until_the_view_is_clear) {
  const blockage_run free_running = run_blockage_stages(false);
  const blockage_run detecting = run_blockage_stages(true);
  ASSERT_EQ(detecting.box.size(), stage_frames);
  const std::int32_t held = detecting.box.back();
  EXPECT_TRUE(holds(detecting.box, stage_settling, held)) << ::testing::PrintToString(detecting.box);
  EXPECT_TRUE(holds(detecting.darker_box, 0, held)) << ::testing::PrintToString(detecting.darker_box);
  const std::size_t released = first_change(detecting.clear, held);
  EXPECT_LT(released, detecting.clear.size()) << ::testing::PrintToString(detecting.clear);
  EXPECT_GE(released, switching_count) << ::testing::PrintToString(detecting.clear);

  // Without detection the darker box moves the exposure: the hold above
  // is the blockage's, not a settled loop's.
  ASSERT_FALSE(free_running.box.empty());
  EXPECT_LT(first_change(free_running.darker_box, free_running.box.back()), free_running.darker_box.size())
      << ::testing::PrintToString(free_running.darker_box);
}

}  // namespace
}  // namespace tessera::testing
