/*
 * Runs a camera's configuration task from packaging to result and then inspects the processor left
 * in the write slot, the log and the camera's per-mode values. Property 8 and the mode's depth
 * conversion flag decide whether depth is processed at all; after that the number of modulation
 * frequencies picks the processor. Changes to properties or to the handler's configuration are
 * made before the task is packaged. Failures arrive in two ways, as a result with code -1 or as an
 * exception that leaves the future.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "acquisition/configuration_patcher.h"
#include "processing/dual_frequency_processor.h"
#include "processing/pass_through_processor.h"
#include "processing/single_frequency_processor.h"
#include "source_paths.h"
#include "tessera/testing/camera_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tessera/testing/scoped_log_level.h"
#include "tq/temp_folder.h"

// The configuration task builds the processor of a mode on its own thread
// from what was taken when it was packaged, and brings the camera's per-mode
// values up to date.
namespace tessera {
namespace {

using testing::camera_fixture;

// The first mode has one modulation frequency and the second has two, which is what the processor
// choice depends on.
constexpr std::uint32_t vga_single = 0x0F01;
constexpr std::uint32_t vga_dual = 0x1000;

// The order matters: the task is packaged first, its future is taken next, and then it is run.
// Reading the result waits for the task, so callers can look at the camera afterwards. An
// exception raised by the task leaves through here.
configuration_task_result run_task(tq720& camera, std::uint32_t uid) {
  camera.package_configuration_task(uid);
  auto future = camera.get_configuration_task_future();
  camera.run_configuration_task();
  return get_configuration_task_result(future);
}

void expect_result(const configuration_task_result& result, bool ok, std::int32_t code, const std::string& text) {
  EXPECT_EQ(result.first, ok);
  EXPECT_EQ(result.second.code, code);
  EXPECT_EQ(std::string(result.second.message), text);
}

// Every field of a C configuration record, for comparing two of them.
auto record_fields(const tq720_configuration_info_t& record) {
  // A field added to the record has to be added here as well, or a difference in it goes
  // unnoticed.
  return std::tuple(record.is_calibrated, record.uid, record.width, record.height, record.frame_rate,
                    record.unambiguous_range, record.intrinsics, record.name);
}

// Binary mode keeps line endings as they are, so a comparison with the text is exact. A file that
// cannot be opened fails the test by its path and yields an empty text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class configure_processor : public camera_fixture {
 protected:
  // Makes a new camera on each call, so a test calls it once per case and keeps the reference.
  tq720& tq720a_camera() { return camera_fixture::camera(create("tq720a", "tq720a_single")); }
};

TEST_F(configure_processor, pass_through_when_depth_processing_or_conversion_is_off) {
  struct pass_through_case {
    const char* name;
    std::function<void(tq720&)> switch_off;
  };
  // Either switch is enough on its own. The second changes the handler's configuration in place
  // and leaves property 8 as the camera was created with it.
  const std::vector<pass_through_case> cases{
      {"property 8 is 0", [](tq720& camera) { ASSERT_TRUE(camera.properties().store(8, 0)); }},
      {"depth conversion off",
       [](tq720& camera) { camera.handler().configuration_for_uid(vga_single).depth_conversion_enable = false; }},
  };
  for (const auto& off : cases) {
    SCOPED_TRACE(off.name);
    auto& camera = tq720a_camera();
    off.switch_off(camera);
    const testing::log_capture capture;
    expect_result(run_task(camera, vga_single), true, 0, "success");
    EXPECT_TRUE(capture.contains(spdlog::level::info, "Pass_through_processor is assigned"));
    // The cast gives null for another kind of processor, so the ASSERT below checks the type as
    // well as the presence.
    const auto* chosen = dynamic_cast<const pass_through_processor*>(camera.processors().write_slot().get());
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(chosen->output(), nullptr);  // configured
  }
}

TEST_F(configure_processor, one_frequency_gets_the_single_frequency_processor) {
  auto& camera = tq720a_camera();
  ASSERT_TRUE(camera.properties().store(8, 1));
  const testing::scoped_log_level info(spdlog::level::info);
  const testing::log_capture capture;
  expect_result(run_task(camera, vga_single), true, 0, "success");
  EXPECT_TRUE(capture.contains(spdlog::level::info, "Single_frequency_processor is assigned"));
  const auto* chosen = dynamic_cast<const single_frequency_processor*>(camera.processors().write_slot().get());
  ASSERT_NE(chosen, nullptr);
  // 0x0F01 crops to its region: the output planes have the region's size.
  const auto& region = camera.handler().configuration_for_uid(vga_single).region_of_interest;
  EXPECT_EQ(chosen->output()->planes[processor_output_t::confidence].count,
            std::uint64_t{region.width} * region.height);
}

TEST_F(configure_processor, two_frequencies_get_the_dual_frequency_processor) {
  auto& camera = tq720a_camera();
  ASSERT_TRUE(camera.properties().store(8, 1));
  const testing::scoped_log_level info(spdlog::level::info);
  const testing::log_capture capture;
  expect_result(run_task(camera, vga_dual), true, 0, "success");
  EXPECT_TRUE(capture.contains(spdlog::level::info, "Dual_frequency_processor is assigned"));
  const auto* chosen = dynamic_cast<const dual_frequency_processor*>(camera.processors().write_slot().get());
  ASSERT_NE(chosen, nullptr);
  const auto& region = camera.handler().configuration_for_uid(vga_dual).region_of_interest;
  // The width is widened before the multiplication, so the product is formed in 64 bits.
  EXPECT_EQ(chosen->output()->planes[processor_output_t::confidence].count,
            std::uint64_t{region.width} * region.height);
}

TEST_F(configure_processor, three_frequencies_are_unhandled_and_keep_the_slot) {
  auto& camera = tq720a_camera();
  // A first run with depth processing off fills the slot, so there is a processor that the failing
  // run could wrongly replace.
  ASSERT_TRUE(camera.properties().store(8, 0));
  ASSERT_TRUE(run_task(camera, vga_single).first);
  const processor* held = camera.processors().write_slot().get();
  // Property 8 has to return to 1, since at 0 this mode gets the pass-through processor and the
  // frequency count is not put to the test.
  ASSERT_TRUE(camera.properties().store(8, 1));
  camera.handler().configuration_for_uid(vga_single).modulation_frequencies = {20e6f, 40e6f, 60e6f};
  expect_result(run_task(camera, vga_single), false, -1, "unhandled configuration");
  // The failed run must leave the very same object in place, hence the comparison of addresses.
  EXPECT_EQ(camera.processors().write_slot().get(), held);
}

TEST_F(configure_processor, a_bundle_without_filter_presets_fails_the_task) {
  const tq::testing::temp_folder folder("configure_processor");
  const auto bundle = folder / "bundle";
  // Works on a copy, because the next step deletes a file that other tests need in the shared
  // bundle.
  std::filesystem::copy(std::string(TQ_DATA_DIR) + "/bundle_dir", bundle, std::filesystem::copy_options::recursive);
  ASSERT_TRUE(std::filesystem::remove(bundle / "tq280_filter_presets.json"));
  auto* handle = create_on(plug("tq720a", "tq720a_single"), bundle.c_str());
  ASSERT_NE(handle, nullptr);
  auto& camera = camera_fixture::camera(handle);
  ASSERT_TRUE(camera.properties().store(8, 0));
  // The camera is created without the presets; their absence shows when the task runs, even with
  // property 8 at 0.
  expect_result(run_task(camera, vga_single), false, -1, "failed to load preset");
}

TEST_F(configure_processor, brings_the_per_mode_values_up_to_date) {
  struct mode_case {
    std::uint32_t uid;
    std::int32_t tap_offset;
  };
  // 0x1000 estimates a tap offset: its keys 34 and 32 hold 120 and 40.
  const std::vector<mode_case> cases{{vga_single, 2300}, {vga_dual, 160}};
  // One camera serves both rows, so the second run also shows that the values of the first mode
  // are replaced. For 0x1000 the expected offset is 120 + 40 = 160.
  auto& camera = tq720a_camera();
  ASSERT_TRUE(camera.properties().store(8, 0));
  for (const auto& mode : cases) {
    SCOPED_TRACE(mode.uid);
    // The message looked for below is logged at debug, so the level is lowered before the task
    // runs.
    const testing::scoped_log_level debug(spdlog::level::debug);
    const testing::log_capture capture;
    ASSERT_TRUE(run_task(camera, mode.uid).first);
    EXPECT_EQ(camera.tap_offset(), mode.tap_offset);
    EXPECT_EQ(camera.last_requested_exposure(), exposure_time_us(camera.handler().configuration_for_uid(mode.uid)));
    EXPECT_TRUE(capture.contains(spdlog::level::debug, "Set the configured value to current_configuration_info"));
    EXPECT_EQ(record_fields(camera.frame_configuration()),
              record_fields(camera.handler().configuration_info_for_uid(mode.uid)));
  }
}

TEST_F(configure_processor, writes_the_configuration_dump_to_standard_output) {
  auto& camera = tq720a_camera();
  ASSERT_TRUE(camera.properties().store(8, 0));
  // At warn, info and debug lines cannot mix with the dump, which has to match the golden file
  // byte for byte.
  const testing::scoped_log_level quiet(spdlog::level::warn);
  ::testing::internal::CaptureStdout();
  const auto result = run_task(camera, vga_single);
  // The capture ends after run_task has the result, so output written by the task's thread before
  // it finished is included.
  const std::string dump = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(result.first);
  EXPECT_EQ(dump, read_file(std::filesystem::path(TQ_GOLDEN_DIR) / "configuration_0F01.txt"));
}

TEST_F(configure_processor, an_unknown_uid_comes_out_of_the_result) {
  auto& camera = tq720a_camera();
  // Caught by hand rather than with EXPECT_THROW so that the text can be checked too. FAIL reports
  // the case where no exception arrives.
  try {
    run_task(camera, 0x0BAD);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "unknown uid");
  }
}

// Nothing waits between starting the task and destroying the camera, and the future is never
// taken. The test has no check after destroy: it passes if destruction returns without a crash or
// a hang.
TEST_F(configure_processor, a_camera_destroyed_while_its_task_runs_waits_for_it) {
  auto* handle = create("tq720a", "tq720a_single");
  auto& camera = camera_fixture::camera(handle);
  ASSERT_TRUE(camera.properties().store(8, 0));
  camera.package_configuration_task(vga_single);
  camera.run_configuration_task();
  destroy(handle);
}

}  // namespace
}  // namespace tessera
