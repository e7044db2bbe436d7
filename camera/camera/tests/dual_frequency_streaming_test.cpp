#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "depth_streaming_fixture.h"
#include "source_paths.h"
#include "tessera/testing/log_capture.h"
#include "tessera/testing/scoped_log_level.h"
#include "tq/temp_folder.h"

// Depth of the tq720a's dual mode 0x1000 (40.8 and 61.2 MHz) through the C
// interface: walls beyond the high frequency's range, and with forced
// dealiasing off beyond both, cropped to the mode's region.
namespace tessera::testing {
namespace {

using namespace streaming_modes;

class dual_frequency_streaming : public depth_streaming_fixture {
 protected:
  // A copy of the built-in bundle whose 0x1000 preset dealiases over the
  // common divisor's range (7.35 m) instead of the low frequency's.
  std::string unforced_bundle() {
    const auto bundle = folder_ / "bundle copy";
    std::filesystem::copy(std::string(TQ_DATA_DIR) + "/bundle_dir", bundle, std::filesystem::copy_options::recursive);
    const auto presets = bundle / "rangescope_core_presets.json";
    std::stringstream text;
    text << std::ifstream(presets).rdbuf();
    std::string document = text.str();
    const std::string forced = "\"dealias_index_dual_forced_enable\": true";
    const auto at = document.find(forced);
    EXPECT_NE(at, std::string::npos);
    document.replace(at, forced.size(), "\"dealias_index_dual_forced_enable\": false");
    std::ofstream(presets, std::ios::trunc) << document;
    return bundle.string();
  }

  tq::testing::temp_folder folder_{"dual streaming"};
};

TEST_F(dual_frequency_streaming, walls_beyond_the_ranges_come_back_cropped_to_the_region) {
  struct wall_case {
    const char* name;
    bool forced;
    double wall_mm;
    // Planar int16 depth away from the border, within this many mm: the
    // filtered depth of the default presets at the module's amplitude
    // at that distance.
    double bound_mm;
  };
  for (const auto& c : {wall_case{"forced, beyond R1", true, 3000.0, 6.0},
                        wall_case{"unforced, beyond R0 and R1", false, 5000.0, 15.0}}) {
    SCOPED_TRACE(c.name);
    const std::string bundle = c.forced ? std::string() : unforced_bundle();
    const testing::scoped_log_level info(spdlog::level::info);
    const log_capture log;
    auto* handle = depth_camera("tq720a", "tq720a_single", vga_dual, c.forced ? nullptr : bundle.c_str());
    ASSERT_NE(handle, nullptr);
    show(wall(c.wall_mm));
    error_record error;
    ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
    const auto frame = next_frame(handle);
    EXPECT_EQ(frame.width, 480u);
    EXPECT_EQ(frame.height, 360u);
    expect_wall(frame, c.wall_mm, c.bound_mm);
    EXPECT_TRUE(log.contains(spdlog::level::info, "Dual_frequency_processor is assigned"));
    ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
    if (c.forced) destroy(handle);
  }
}

// With property 5 the outputs are radial: at the centre of the region,
// which is the centre of the native image, the ray meets the wall head on.
TEST_F(dual_frequency_streaming, radial_output_gives_the_distance_along_the_ray) {
  auto* handle = depth_camera("tq720a", "tq720a_single", vga_dual);
  ASSERT_NE(handle, nullptr);
  error_record error;
  ASSERT_TRUE(tq720_set_property(handle, 5, 1, &error)) << error.text();
  show(wall(3000.0));
  ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  const auto frame = next_frame(handle);
  ASSERT_EQ(frame.depth.size(), 480u * 360u);
  // The planar bound of the same wall.
  EXPECT_NEAR(frame.depth[180 * 480 + 240], 3000, 6.0);
  // Off the axis the radial distance is longer than the planar one.
  EXPECT_GT(frame.depth[20 * 480 + 20], 3000 + 100);
  destroy(handle);
}

}  // namespace
}  // namespace tessera::testing
