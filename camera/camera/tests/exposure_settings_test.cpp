/*
 * Exercises the C calls that read or change exposure time, frame rate, trigger settings, auto
 * exposure and the processor parameter output, on cameras that no test here starts streaming. A
 * call answers through its bool result and through an error record, whose code and text
 * expect_record compares exactly. To see what a call really changed, the tests reach through
 * camera(handle) to the C++ object behind the handle and read its configuration or a sensor
 * register. The latched failure test needs no camera and calls refuse_latched_failure directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camera/latched_failure.h"
#include "tessera/testing/camera_fixture.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using testing::camera_fixture;
using testing::error_record;

// Builds the table for expect_argument_checks. An entry holds the function's name, a call with
// usable arguments, and one further call per output pointer in which just that pointer is null.
// The last list stays empty for functions that have no output pointer besides the error record. A
// new C call of this group needs its row here to get the same checks.
std::vector<testing::checked_entry> entries() {
  // Static, because the lambdas capture nothing and run after this function has returned: locals
  // with automatic storage could not be named in them and would be gone by then. The values are
  // never compared, they just give the calls somewhere to write.
  static std::uint32_t* list = nullptr;
  static std::uint64_t count = 0;
  static float low = 0, high = 0;
  static std::uint32_t first = 0, last = 0;
  static std::uint8_t state = 0;
  using error_t = tq720_error_details_t*;
  return {
      {"tq720_set_exposure_time", [](tq720_handle* h, error_t e) { return tq720_set_exposure_time(h, 500, e); }, {}},
      {"tq720_set_frame_rate", [](tq720_handle* h, error_t e) { return tq720_set_frame_rate(h, 15.0f, e); }, {}},
      {"tq720_get_exposure_time_list",
       [](tq720_handle* h, error_t e) { return tq720_get_exposure_time_list(h, 0x0F01, &list, &count, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_exposure_time_list(h, 0x0F01, nullptr, &count, e); },
        [](tq720_handle* h, error_t e) { return tq720_get_exposure_time_list(h, 0x0F01, &list, nullptr, e); }}},
      {"tq720_get_frame_rate_range",
       [](tq720_handle* h, error_t e) { return tq720_get_frame_rate_range(h, 0x0F01, &low, &high, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_frame_rate_range(h, 0x0F01, nullptr, &high, e); },
        [](tq720_handle* h, error_t e) { return tq720_get_frame_rate_range(h, 0x0F01, &low, nullptr, e); }}},
      {"tq720_get_trigger_delay_range",
       [](tq720_handle* h, error_t e) { return tq720_get_trigger_delay_range(h, 0x0F01, &first, &last, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_trigger_delay_range(h, 0x0F01, nullptr, &last, e); },
        [](tq720_handle* h, error_t e) { return tq720_get_trigger_delay_range(h, 0x0F01, &first, nullptr, e); }}},
      {"tq720_get_trigger_factor_range",
       [](tq720_handle* h, error_t e) { return tq720_get_trigger_factor_range(h, 0x0F01, &first, &last, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_trigger_factor_range(h, 0x0F01, nullptr, &last, e); },
        [](tq720_handle* h, error_t e) { return tq720_get_trigger_factor_range(h, 0x0F01, &first, nullptr, e); }}},
      {"tq720_set_auto_exposure",
       [](tq720_handle* h, error_t e) { return tq720_set_auto_exposure(h, 0x0F01, 1, e); },
       {}},
      {"tq720_set_auto_exposure_roi",
       [](tq720_handle* h, error_t e) { return tq720_set_auto_exposure_roi(h, 0x0F01, 0, 0, 8, 8, e); },
       {}},
      {"tq720_get_dscp_processor_parameters_output",
       [](tq720_handle* h, error_t e) { return tq720_get_dscp_processor_parameters_output(h, &state, e); },
       {[](tq720_handle* h, error_t e) { return tq720_get_dscp_processor_parameters_output(h, nullptr, e); }}},
      {"tq720_set_dscp_processor_parameters_output",
       [](tq720_handle* h, error_t e) { return tq720_set_dscp_processor_parameters_output(h, 1, e); },
       {}},
      {"tq720_update_default_exposure_time",
       [](tq720_handle* h, error_t e) { return tq720_update_default_exposure_time(h, 0x0F01, 500, e); },
       {}},
      {"tq720_update_default_frame_rate",
       [](tq720_handle* h, error_t e) { return tq720_update_default_frame_rate(h, 0x0F01, 15.0f, e); },
       {}},
      {"tq720_update_default_trigger_delay",
       [](tq720_handle* h, error_t e) { return tq720_update_default_trigger_delay(h, 0x0F01, 1.5f, e); },
       {}},
      {"tq720_update_default_trigger_factor",
       [](tq720_handle* h, error_t e) { return tq720_update_default_trigger_factor(h, 0x0F01, 1, 2, e); },
       {}},
      {"tq720_update_default_trigger_mode",
       [](tq720_handle* h, error_t e) { return tq720_update_default_trigger_mode(h, 0x0F01, 1, e); },
       {}},
  };
}

// Both parts must match exactly, so a changed wording fails these tests just as a changed code
// does.
void expect_record(const error_record& error, std::int32_t code, const std::string& text) {
  EXPECT_EQ(error.code, code);
  EXPECT_EQ(error.text(), text);
}

class exposure_settings : public camera_fixture {};

TEST_F(exposure_settings, answer_null_and_destroyed_handles_and_null_pointers) { expect_argument_checks(entries()); }

TEST_F(exposure_settings, runtime_changes_need_a_connected_streaming_camera) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  // Taken before the refused calls, so that the comparison in refusals shows that a refused
  // exposure time of 500 was not even recorded as requested.
  const std::int32_t requested = camera(handle).last_requested_exposure();
  const auto refusals = [&](const std::string& exposure_text, const std::string& frame_rate_text) {
    error_record error;
    EXPECT_FALSE(tq720_set_exposure_time(handle, 500, &error));
    expect_record(error, -1, exposure_text);
    error = {};
    EXPECT_FALSE(tq720_set_frame_rate(handle, 15.0f, &error));
    expect_record(error, -1, frame_rate_text);
    EXPECT_EQ(camera(handle).last_requested_exposure(), requested);
  };
  // The camera exists but was not started. The two calls word this state differently, which is why
  // refusals takes a text for each.
  refusals("device is not streaming", "cannot change frame rate while the device is not streaming.");
  // The camera is still not streaming after the notice, yet both calls now answer that it is
  // disconnected. The disconnection therefore has to be tested before the streaming state; the
  // other order would keep giving the first pair of texts.
  camera(handle).notify_disconnected();
  refusals("device is disconnected", "device is disconnected");
}

// A latched stream failure refuses with its own record; only an
// overheating reads the short text.
TEST(latched_failure, keeps_its_code_and_shortens_only_the_overheating_text) {
  // text is the failure as it was latched and answered is what the caller reads. They differ for
  // code -5 alone; -7 and -8 pass through word for word.
  struct latched {
    std::int32_t code;
    const char* text;
    const char* answered;
  };
  for (const auto& [code, text, answered] :
       {latched{-5, "Device is overheating -- shutting down the device.", "device has overheated."},
        latched{-7, "hardware is unresponsive", "hardware is unresponsive"},
        latched{-8, "FPS overrun -- shutting down the device.", "FPS overrun -- shutting down the device."}}) {
    SCOPED_TRACE(code);
    error_record error;
    EXPECT_FALSE(refuse_latched_failure(code, text, &error));
    expect_record(error, code, answered);
  }
}

TEST_F(exposure_settings, default_updates_answer_their_texts) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  // A code of 0 also stands for an expected result of true, any other code for false, so the rows
  // need no separate column for the result.
  struct update {
    const char* name;
    std::function<bool(tq720_error_details_t*)> call;
    std::int32_t code;
    std::string text;
  };
  // The frame rate is the one default that this camera accepts: 15 succeeds, while 500 lies above
  // the range and gets -6. The remaining updates answer -1, each with its own text.
  const std::vector<update> updates{
      {"exposure time", [&](auto* e) { return tq720_update_default_exposure_time(handle, 0x0F01, 500, e); }, -1,
       "failed to set default exposure time"},
      {"frame rate above the range",
       [&](auto* e) { return tq720_update_default_frame_rate(handle, 0x0F01, 500.0f, e); }, -6,
       "failed to set default frame rate"},
      {"frame rate 15", [&](auto* e) { return tq720_update_default_frame_rate(handle, 0x0F01, 15.0f, e); }, 0,
       "success"},
      {"trigger delay", [&](auto* e) { return tq720_update_default_trigger_delay(handle, 0x0F01, 1.5f, e); }, -1,
       "failed to set external vsync delay"},
      {"trigger factor", [&](auto* e) { return tq720_update_default_trigger_factor(handle, 0x0F01, 1, 2, e); }, -1,
       "failed to set number of frames for external vsync"},
      {"trigger mode", [&](auto* e) { return tq720_update_default_trigger_mode(handle, 0x0F01, 1, e); }, -1,
       "failed to change trigger mode"},
  };
  for (const auto& [name, call, code, text] : updates) {
    SCOPED_TRACE(name);
    error_record error;
    EXPECT_EQ(call(&error), code == 0);
    expect_record(error, code, text);
  }
}

// A stored default frame rate reaches the sensor only when the mode's start
// sequence patches it; until then nothing is written.
TEST_F(exposure_settings, a_default_frame_rate_is_kept_for_the_next_patch_of_its_mode) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  tq720& cam = camera(handle);
  const auto& registers = cam.handler().configuration_for_uid(0x0F01).mode_meta.register_map;
  // The register that holds the lines per frame goes by either of two names in the register map,
  // so the search takes whichever entry comes first. The assertion below must hold before lines()
  // dereferences the iterator.
  const auto frame_length = std::ranges::find_if(registers, [](const register_definition_t& entry) {
    return entry.name == "frame_length_line" || entry.name == "frame_su_line";
  });
  ASSERT_NE(frame_length, registers.end());
  // Reads the field back from the sensor through the camera's control, not from the stored
  // configuration. That is what lets the test tell a default that was merely kept from one that
  // was written.
  const auto lines = [&] {
    std::uint32_t value = 0;
    EXPECT_TRUE(
        cam.control().read_sensor_register_field(frame_length->address, frame_length->lsb, frame_length->msb, value));
    return value;
  };
  // make_patch_configuration_action returns a callable, and the second pair of parentheses runs
  // it. The test can thus perform the patch step alone, without starting the stream.
  const auto patch = [&] { EXPECT_TRUE(cam.patcher().make_patch_configuration_action(0x0F01)()); };
  const auto update = [&](float frames_per_second) {
    error_record error;
    EXPECT_TRUE(tq720_update_default_frame_rate(handle, 0x0F01, frames_per_second, &error)) << error.text();
  };

  // This first patch runs with no default stored and must leave the register as it was. Without
  // that check, a later change could come from patching as such and not from the new frame rate.
  const std::uint32_t before = lines();
  patch();
  EXPECT_EQ(lines(), before);
  update(30.0f);
  EXPECT_EQ(lines(), before);
  patch();
  const std::uint32_t at_30 = lines();
  update(15.0f);
  patch();
  // Half the rate, about twice the lines per frame.
  EXPECT_GT(lines(), 2 * at_30 - at_30 / 10);
}

TEST_F(exposure_settings, ranges_write_their_bounds_and_the_trigger_ranges_fail) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  error_record error;
  // Starting below zero makes an unwritten bound visible, since both checks below would fail on
  // -1.
  float low = -1.0f, high = -1.0f;
  EXPECT_TRUE(tq720_get_frame_rate_range(handle, 0x0F01, &low, &high, &error));
  expect_record(error, 0, "success");
  EXPECT_GT(low, 0.0f);
  EXPECT_GE(high, 30.0f);

  using range_entry = bool (*)(tq720_handle*, uint32_t, uint32_t*, uint32_t*, tq720_error_details_t*);
  struct trigger_case {
    const char* name;
    range_entry call;
    std::uint32_t bound;
  };
  for (const auto& [name, call, bound] : {trigger_case{"delay", tq720_get_trigger_delay_range, 0u},
                                          trigger_case{"factor", tq720_get_trigger_factor_range, 1u}}) {
    SCOPED_TRACE(name);
    // 7 is neither expected bound, so the comparisons prove that the call writes its outputs even
    // though it returns false: 0 and 0 for the delay, 1 and 1 for the factor. A caller cannot take
    // changed outputs as a sign of success.
    std::uint32_t first = 7, last = 7;
    error = {};
    EXPECT_FALSE(call(handle, 0x0F01, &first, &last, &error));
    expect_record(error, -1, "failed to get frame rate range");
    EXPECT_EQ(first, bound);
    EXPECT_EQ(last, bound);
  }
}

TEST_F(exposure_settings, the_exposure_list_is_a_copy_for_the_caller_to_release) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  // The middle entry of the list is the mode's own exposure time, so it is computed from the
  // configuration. The entries around it are fixed at 10 and 1000.
  const auto integration =
      static_cast<std::uint32_t>(exposure_time_us(camera(handle).handler().configuration_for_uid(0x0F01)));
  const auto list_of = [&] {
    std::uint32_t* list = nullptr;
    std::uint64_t count = 0;
    error_record error;
    EXPECT_TRUE(tq720_get_exposure_time_list(handle, 0x0F01, &list, &count, &error));
    expect_record(error, 0, "success");
    EXPECT_EQ(count, 3u);
    return list;
  };
  std::uint32_t* first = list_of();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::vector<std::uint32_t>(first, first + 3), (std::vector<std::uint32_t>{10, integration, 1000}));
  // Damages the first list on purpose. If the call handed out shared storage, the second list
  // would show 0 in place of the integration time.
  first[1] = 0;
  std::uint32_t* second = list_of();
  ASSERT_NE(second, nullptr);
  // The addresses can be compared because the first list has not been released yet; after a
  // release the allocator might hand out the same block again.
  EXPECT_NE(second, first);
  EXPECT_EQ(second[1], integration);
  EXPECT_TRUE(tq720_release_pointer(first));
  EXPECT_TRUE(tq720_release_pointer(second));
}

TEST_F(exposure_settings, processor_parameters_output_of_the_current_configuration) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  const auto output = [&] {
    // 9 is neither on nor off, so it shows whether the call wrote the state at all. The same start
    // value is used below, where a refused call has to leave it untouched.
    std::uint8_t state = 9;
    error_record error;
    EXPECT_TRUE(tq720_get_dscp_processor_parameters_output(handle, &state, &error));
    expect_record(error, 0, "success");
    return state;
  };
  EXPECT_EQ(output(), 1u);
  error_record error;
  EXPECT_TRUE(tq720_set_dscp_processor_parameters_output(handle, 0, &error));
  expect_record(error, 0, "success");
  EXPECT_EQ(output(), 0u);

  // This camera comes up without a current configuration. Since the switch belongs to that
  // configuration, reading and setting it are both refused with the same record.
  auto* without_current = create("tq590a", "tq590a_no_calibration");
  ASSERT_NE(without_current, nullptr);
  std::uint8_t state = 9;
  error = {};
  EXPECT_FALSE(tq720_get_dscp_processor_parameters_output(without_current, &state, &error));
  expect_record(error, -1, "no valid current_configuration");
  EXPECT_EQ(state, 9u);
  error = {};
  EXPECT_FALSE(tq720_set_dscp_processor_parameters_output(without_current, 1, &error));
  expect_record(error, -1, "no valid current_configuration");
}

TEST_F(exposure_settings, the_auto_exposure_switch_needs_the_feature_only_to_turn_on) {
  auto* tq720a = create("tq720a");
  auto* tq280 = create("tq280");
  ASSERT_NE(tq720a, nullptr);
  ASSERT_NE(tq280, nullptr);
  struct switch_case {
    tq720_handle* handle;
    std::uint32_t uid;
    std::int32_t state;
    bool switched_on;
    std::int32_t code;
    std::string text;
  };
  // The order matters for the tq720a: its rows alternate between on and off, so each one after the
  // first has to flip the flag left by the one before. State 2 counts as off, like 0; just 1 turns
  // the feature on. The tq280 mode lacks the feature and refuses 1 but still accepts 0.
  const std::vector<switch_case> cases{
      {tq720a, 0x0F01, 1, true, 0, "success"},
      {tq720a, 0x0F01, 2, false, 0, "success"},
      {tq720a, 0x0F01, 1, true, 0, "success"},
      {tq720a, 0x0F01, 0, false, 0, "success"},
      {tq280, 0xE000, 1, true, -1, "auto exposure not available for this mode"},
      {tq280, 0xE000, 0, false, 0, "success"},
  };
  for (const auto& [handle, uid, state, switched_on, code, text] : cases) {
    SCOPED_TRACE(std::to_string(uid) + " state " + std::to_string(state));
    error_record error;
    EXPECT_EQ(tq720_set_auto_exposure(handle, uid, state, &error), code == 0);
    expect_record(error, code, text);
    if (code == 0) {
      EXPECT_EQ(camera(handle).handler().configuration_for_uid(uid).auto_exposure_parameters.enabled, switched_on);
    }
  }
}

TEST_F(exposure_settings, the_auto_exposure_region_must_fit_the_picture_and_the_parameters) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  const tq720_configuration_info_t& picture = camera(handle).handler().configuration_info_for_uid(0x0F01);
  const std::uint32_t width = picture.width, height = picture.height;
  // A reference into the handler's own configuration, not a copy: widening its region_of_interest
  // further down changes what the next calls are checked against.
  configuration_data_t& record = camera(handle).handler().configuration_for_uid(0x0F01);
  const auto stored = [&] { return record.auto_exposure_parameters.roi; };
  const auto set_region = [&](const roi_t& region, tq720_error_details_t* error) {
    return tq720_set_auto_exposure_roi(handle, 0x0F01, region.x, region.y, region.width, region.height, error);
  };

  // The mode's own region of interest lies inside the picture, and the
  // parameters keep the auto-exposure region in it.
  const roi_t mode_region = record.region_of_interest;
  // The rejected region below starts at x = 0, which lies outside the mode's region only if that
  // region begins further right.
  ASSERT_GT(mode_region.x, 0u);
  error_record rejected;
  testing::log_capture log;
  // This region fits the picture, so it gets past the range check and is refused by the second
  // one, against the mode's region. Both refusals carry -6 and differ in their text.
  EXPECT_FALSE(set_region({0, mode_region.y, 16, 16}, &rejected));
  expect_record(rejected, -6, "the specified ROI is rejected by current auto exposure parameter restrictions.");
  EXPECT_TRUE(log.contains(spdlog::level::err, "roi.x(=0) < config_roi.x(=" + std::to_string(mode_region.x) + ")"));

  // With the mode's region widened to the whole picture, the picture's
  // bounds decide.
  record.region_of_interest = {0, 0, width, height};
  // The C interface takes unsigned values, so a caller's -1 arrives as 0xFFFFFFFF. Adding a width
  // of 16 to it in 32 bits wraps round to 15, which would look like a right edge well inside the
  // picture. These rows make sure that the range check does not rely on such a sum.
  constexpr std::uint32_t minus_one = 0xFFFFFFFF;
  struct region_case {
    const char* name;
    roi_t region;
    std::int32_t code;
    std::string text;
  };
  const std::string out_of_range = "the specified ROI is out of range";
  // The edges are exact: x = width - 16 with 16 columns ends at width and is accepted, x = width -
  // 15 ends at width + 1 and is refused. In the row with 0x7FFFFFFF, adding 1 gives 0x80000000,
  // which turns negative when read as a signed 32-bit number. The last row fits the picture, but
  // its width of 0 is below the parameters' minimum of 1.
  const std::vector<region_case> cases{
      {"the whole picture", {0, 0, width, height}, 0, "success"},
      {"right edge on the picture's", {width - 16, 8, 16, 16}, 0, "success"},
      {"one column more", {width - 15, 8, 16, 16}, -6, out_of_range},
      {"one row more", {8, height - 15, 16, 16}, -6, out_of_range},
      {"negative x", {minus_one, 0, 16, 16}, -6, out_of_range},
      {"negative y", {0, minus_one, 16, 16}, -6, out_of_range},
      {"negative width", {16, 0, minus_one, 16}, -6, out_of_range},
      {"negative height", {0, 16, 16, minus_one}, -6, out_of_range},
      {"x + width past 32 bits", {0x7FFFFFFF, 0, 1, 16}, -6, out_of_range},
      {"refused by the parameters",
       {8, 8, 0, 16},
       -6,
       "the specified ROI is rejected by current auto exposure parameter restrictions."},
  };
  for (const auto& [name, region, code, text] : cases) {
    SCOPED_TRACE(name);
    // A copy of the region left by the preceding row. A refused call must leave it in place, so a
    // half-written region would show up here.
    const roi_t before = stored();
    // Empties the capture so that a message found below was logged by this row's call.
    log.clear();
    error_record error;
    EXPECT_EQ(set_region(region, &error), code == 0);
    expect_record(error, code, text);
    EXPECT_EQ(stored(), code == 0 ? region : before);
    if (text.starts_with("the specified ROI is rejected")) {
      EXPECT_TRUE(log.contains(spdlog::level::err, "roi.width(=0) < 1"));
    }
  }
}

// None of the uids used here belongs to a mode of the camera. The lookup's exception must not
// cross the C interface: the caller gets false with a general text, and the uid appears in the log
// alone.
TEST_F(exposure_settings, an_exception_is_logged_with_the_uid_and_answered_as_a_runtime_exception) {
  auto* handle = create("tq720a");
  ASSERT_NE(handle, nullptr);
  struct uid_entry {
    const char* name;
    std::function<bool(std::uint32_t, tq720_error_details_t*)> call;
  };
  std::uint32_t* list = nullptr;
  std::uint64_t count = 0;
  float low = 0, high = 0;
  const std::vector<uid_entry> entries{
      {"update_default_frame_rate",
       [&](std::uint32_t uid, auto* e) { return tq720_update_default_frame_rate(handle, uid, 15.0f, e); }},
      {"get_exposure_time_list",
       [&](std::uint32_t uid, auto* e) { return tq720_get_exposure_time_list(handle, uid, &list, &count, e); }},
      {"get_frame_rate_range",
       [&](std::uint32_t uid, auto* e) { return tq720_get_frame_rate_range(handle, uid, &low, &high, e); }},
      {"set_auto_exposure", [&](std::uint32_t uid, auto* e) { return tq720_set_auto_exposure(handle, uid, 1, e); }},
      {"set_auto_exposure_roi",
       [&](std::uint32_t uid, auto* e) { return tq720_set_auto_exposure_roi(handle, uid, 0, 0, 8, 8, e); }},
  };
  for (const auto& [name, call] : entries) {
    // The uid is printed in lower-case hexadecimal, padded with zeros to at least four digits and
    // never cut: 0x5 gives 0005, while 0xABCDE keeps its five digits.
    for (const auto& [uid, printed] :
         {std::pair<std::uint32_t, std::string>{0x1234, "1234"}, {0x5, "0005"}, {0xABCDE, "abcde"}}) {
      SCOPED_TRACE(std::string(name) + " " + printed);
      testing::log_capture log;
      error_record error;
      EXPECT_FALSE(call(uid, &error));
      expect_record(error, -1, "Runtime exception occurred");
      EXPECT_TRUE(
          log.contains(spdlog::level::err, "Exception occurred - unknown uid [configuration_uid:" + printed + "]"));
    }
  }
}

}  // namespace
}  // namespace tessera
