/*
 * Runs configure_device on simulated modules and judges it by what it leaves behind: sensor
 * registers and fields, one bridge register and the error record. A test gets its camera from
 * prepared(), may leave a pending frame rate with the patcher, and only then configures, because
 * the patch step is what applies that rate. Expected values come from a recording of the start
 * sequence, from the mode's metadata and from one sensor map that tells where each field lies. The
 * last test spoils one thing per case and checks which answer comes back.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "recorded_run.h"
#include "sim/module.h"
#include "sim/sensor_map.h"
#include "source_paths.h"
#include "tessera/testing/camera_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tessera/testing/scoped_log_level.h"

// Device configuration writes the current mode's registers onto the module:
// its start sequence, or its CSV handoff tables followed by the patcher's
// settings and its streaming switch; the sequences call the named actions
// installed before.
namespace tessera {
namespace {

using testing::camera_fixture;
using testing::error_record;
using ::testing::IsEmpty;

constexpr std::uint32_t configured_mode = 0x0F01;
// The caller bundle gives this mode no readable start sequence, so configuring it goes through the
// handoff tables.
constexpr std::uint32_t vga_csv = 0x0F03;
const std::string caller_bundle = std::string(TQ_DATA_DIR) + "/caller_bundle_dir";

class device_configuration : public camera_fixture {
 protected:
  // A camera in `uid`, its sensor powered and the mode's named actions
  // installed.
  tq720& prepared(tq720_handle* handle, std::uint32_t uid) {
    // The qualified name is needed: the local reference hides the fixture's method of the same
    // name, even inside its own initializer.
    auto& camera = camera_fixture::camera(handle);
    error_record error;
    // The order matters: the mode is selected before the sensor is powered and the actions for it
    // are installed. These are EXPECT checks because ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(camera.handler().select_configuration(uid, false, &error)) << error.text();
    EXPECT_TRUE(camera.control().power_up());
    camera.install_named_actions(uid);
    return camera;
  }

  tq720_handle* caller_bundle_camera() {
    auto* handle = create_on(plug("tq720a", "tq720a_single"), caller_bundle.c_str());
    EXPECT_NE(handle, nullptr);
    return handle;
  }

  static void expect_answer(const error_record& error, std::int32_t code, const std::string& text) {
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.text(), text);
  }

  // Asks the patcher for a default frame rate of `uid` that the next
  // "patch_configuration" applies; returns it.
  static float pending_slowest_rate(tq720& camera, std::uint32_t uid) {
    // The minimum rate gives the longest frame, and the caller later looks for 1 / rate as the
    // frame period on the module.
    const auto range = camera.patcher().get_frame_rate_range(uid);
    EXPECT_TRUE(range.valid);
    EXPECT_EQ(camera.patcher().update_default_frame_rate(uid, range.minimum), 0);
    return range.minimum;
  }

  // The frame period the module's frame-length field gives for `uid`.
  float frame_period(tq720& camera, std::uint32_t uid) const {
    // Lines times line length plus the fixed extra of the mode. With a line length of 0.00001,
    // 3000 lines and an extra of 0.0002 the period is 0.0302, in the same unit as 1 / rate.
    const auto& meta = camera.handler().configuration_for_uid(uid).mode_meta;
    const auto& map = sensor_map();
    const auto& field = map.at("frame_length_line");
    const auto lines = module(last_uri())->sensor_field(field.address, field.lsb, field.msb);
    return static_cast<float>(lines) * meta.line_length + meta.frame_su_length;
  }

  static const sim::sensor_map& sensor_map() {
    // Loaded on the first call and then shared by the tests of this process, so references into it
    // stay valid.
    static const sim::sensor_map map = sim::load_sensor_map(sim::sensor_map_file(TQ_DATA_SOURCE_DIR, "tq720"));
    return map;
  }
};

TEST_F(device_configuration, the_start_sequence_leaves_the_recorded_registers_and_calls_the_named_actions) {
  auto* handle = create("tq720a", "tq720a_single");
  auto& camera = camera_fixture::camera(handle);
  // Stored before prepared(), so the property is already set when the mode is selected and its
  // named actions are installed.
  ASSERT_TRUE(camera.properties().store(103, 1));
  prepared(handle, configured_mode);
  // The expected registers come from the same sequence bytes the camera's own reader delivers, not
  // from a list kept in the test.
  const auto sequence = camera.handler().reader().read(camera.handler().current_configuration().start_sequence);
  ASSERT_TRUE(sequence.ok);
  const auto recorded = testing::record_start_sequence(sequence.bytes, sensor_map());
  const auto module_register = [this](std::uint32_t address) { return module(last_uri())->sensor_register(address); };

  {
    // The debug level and the capture last only for this block, so the second configuration below
    // runs outside both.
    const testing::scoped_log_level debug(spdlog::level::debug);
    const testing::log_capture capture;
    error_record error;
    ASSERT_TRUE(camera.configure_device(&error));
    expect_answer(error, 0, "success");
    // The helper returns the registers that differ from the recording, so a failure prints them
    // instead of a bare false.
    EXPECT_THAT(testing::registers_unlike_recording(recorded, sensor_map(), module_register), IsEmpty());
    const auto texts = capture.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& text) { return text.starts_with("update_streaming_uid [ reg : "); }));
  }

  // "patch_configuration" applies a pending default frame rate.
  const float rate = pending_slowest_rate(camera, configured_mode);
  error_record error;
  ASSERT_TRUE(camera.configure_device(&error));
  // The module holds a whole number of lines, hence the tolerance of one line. With a line length
  // of 0.00001 and no extra, 1 / 30 needs 3333.3 lines; 3333 lines give 0.03333, about a third of
  // a line off.
  EXPECT_NEAR(frame_period(camera, configured_mode), 1.0f / rate,
              camera.handler().configuration_for_uid(configured_mode).mode_meta.line_length);
}

TEST_F(device_configuration, a_mode_without_sequence_file_takes_its_handoff_tables_the_patch_and_streaming) {
  auto* handle = caller_bundle_camera();
  ASSERT_NE(handle, nullptr);
  auto& camera = prepared(handle, vga_csv);
  // Proves that the mode really lacks a sequence, by an empty name or a failed read; otherwise the
  // test could pass without touching the tables.
  ASSERT_TRUE(camera.handler().current_configuration().start_sequence.empty() ||
              !camera.handler().reader().read(camera.handler().current_configuration().start_sequence).ok);
  const float rate = pending_slowest_rate(camera, vga_csv);
  module(last_uri())->journal().clear();

  error_record error;
  ASSERT_TRUE(camera.configure_device(&error)) << error.text();
  expect_answer(error, 0, "success");
  const auto& map = sensor_map();
  const auto field = [&](const char* name) {
    const auto& entry = map.at(name);
    return module(last_uri())->sensor_field(entry.address, entry.lsb, entry.msb);
  };
  EXPECT_EQ(field("width"), 640u);                                    // kind 1: sensor and illumination
  EXPECT_EQ(module(last_uri())->bridge_register(0x00050008), 0x10u);  // kind 3: back end
  EXPECT_NEAR(frame_period(camera, vga_csv), 1.0f / rate,
              camera.handler().configuration_for_uid(vga_csv).mode_meta.line_length);
  EXPECT_EQ(field(map.streaming_field.c_str()), 1u);
}

TEST_F(device_configuration, failures_answer_with_their_step) {
  struct failure_case {
    const char* name;
    std::uint32_t uid;
    std::function<void(tq720&, sim::module&)> spoil;
    std::int32_t code;
    std::string text;
  };
  // The two transfer cases take different paths, sequence file and handoff tables, yet must answer
  // with the same text. The other two cases have texts of their own.
  const std::vector<failure_case> cases{
      {"register map without streaming", vga_csv,
       [](tq720& camera, sim::module&) {
         // Taken by reference so that the erase changes the handler's own register map, not a
         // copy.
         auto& map = camera.handler().configuration_for_uid(vga_csv).mode_meta.register_map;
         std::erase_if(map, [](const register_definition_t& entry) { return entry.name == "streaming"; });
       },
       -1, "Failed to set streaming"},
      {"failing transfer, sequence file", configured_mode,
       [](tq720&, sim::module& module) { module.add_fault(sim::transfer_fault::every_transfer()); }, -1,
       "Failed to configure device"},
      {"failing transfer, handoff tables", vga_csv,
       [](tq720&, sim::module& module) { module.add_fault(sim::transfer_fault::every_transfer()); }, -1,
       "Failed to configure device"},
      {"missing handoff table", vga_csv,
       [](tq720& camera, sim::module&) {
         camera.handler().current_configuration().csv_handoffs_prefix = "csv_modes/absent";
       },
       -1, "Could not read CSV handoff file"},
  };
  for (const auto& failure : cases) {
    SCOPED_TRACE(failure.name);
    auto* handle = caller_bundle_camera();
    ASSERT_NE(handle, nullptr);
    auto& camera = prepared(handle, failure.uid);
    // Spoiled only after prepared() has finished; a transfer fault set earlier would already hit
    // the power-up and not the step under test. Every case makes its own camera, so a fault does
    // not carry over to the next one.
    failure.spoil(camera, *module(last_uri()));
    error_record error;
    EXPECT_FALSE(camera.configure_device(&error));
    expect_answer(error, failure.code, failure.text);
    destroy(handle);
  }
}

}  // namespace
}  // namespace tessera
