/*
 * Drives the property entries of the C interface and checks what they return, store and log. Calls
 * are wrapped as closures taking a handle and an error record, so one table can run them against
 * live, null and destroyed handles and before the library is initialised. Some properties belong
 * to a camera and vanish with it, while the log and monitoring settings are shared by the whole
 * library and have to be put back by the tests that change them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source_paths.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "tessera/testing/camera_fixture.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using testing::camera_fixture;
using testing::captured_message;
using testing::error_record;
using testing::log_capture;
using entry_call = std::function<bool(tq720_handle*, tq720_error_details_t*)>;
using property_values = std::map<std::uint32_t, std::uint32_t>;

// Lives at namespace scope, so a pointer from c_str() stays valid for the whole test that stores
// it in a table.
const std::string flags_off_bundle = std::string(TQ_DATA_DIR) + "/flags_off_bundle_dir";

captured_message info(std::string text) { return {spdlog::level::info, std::move(text)}; }
captured_message error_line(std::string text) { return {spdlog::level::err, std::move(text)}; }

entry_call set(std::uint32_t id, std::uint32_t value) {
  return
      [=](tq720_handle* handle, tq720_error_details_t* error) { return tq720_set_property(handle, id, value, error); };
}

// The value read is dropped: rows using this look only at the result, the error and the log.
entry_call get(std::uint32_t id) {
  return [=](tq720_handle* handle, tq720_error_details_t* error) {
    std::uint32_t value = 0;
    return tq720_get_property(handle, id, &value, error);
  };
}

// Every id of a camera's table with the value a camera starts with on the
// built-in bundle (whose list flags are all set).
const property_values builtin_defaults{{1, 1},   {2, 1},   {14, 1},  {15, 1},  {16, 1}, {4, 1},  {5, 0},
                                       {6, 1},   {7, 1},   {8, 1},   {10, 0},  {11, 0}, {12, 0}, {13, 1},
                                       {100, 0}, {101, 0}, {102, 0}, {103, 0}, {104, 1}};

// Leaves the library-wide monitoring switched off however the test ends.
struct monitoring_off {
  ~monitoring_off() { performance_monitoring::instance().configure(0, 0); }
};

class camera_properties_test : public camera_fixture {
 protected:
  // Straight to the camera: the C entry answers 9 and 106 for the library.
  static entry_call set_at_camera(std::uint32_t id, std::uint32_t value) {
    return [=](tq720_handle* handle, tq720_error_details_t* error) {
      return camera(handle).set_property(id, value, error);
    };
  }

  property_values read_all(tq720_handle* handle) {
    property_values values;
    for (const auto& [id, ignored] : builtin_defaults) {
      error_record error;
      // The index creates the entry with 0 first, so a failed read shows up in the returned map as
      // 0 besides failing here.
      EXPECT_TRUE(tq720_get_property(handle, id, &values[id], &error)) << id << ": " << error.text();
    }
    return values;
  }
};

// Which handle a row's entry receives.
enum class handle_kind { camera, null, destroyed, before_initialize };

struct answer {
  bool result;
  std::int32_t code;
  std::string text;
};

// A successful call also fills the error record, with code 0 and this text, so the rows check it
// on success too.
const answer ok{true, 0, "success"};
const answer invalid{false, -1, "invalid property."};
const answer writing_raw_data{false, -1, "cannot change property state while writing raw data."};

using settings = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct property_row {
  const char* name;
  handle_kind handle;
  entry_call call;
  answer expected;
  property_values stored;  // read back through tq720_get_property with the row's handle
  std::vector<captured_message> logged;
  // Applied in order, and the order can matter. To test 102 while 101 holds 1, a row that needs
  // 102 at 1 must set it first, because 101 at 1 blocks any later change of 102.
  settings before;  // set first, not logged
};

// The defaults let short rows leave out the log and the earlier settings. An omitted log is still
// compared, so such a row demands that the call logs nothing.
property_row row(const char* name, handle_kind handle, entry_call call, answer expected, property_values stored,
                 std::vector<captured_message> logged = {}, settings before = {}) {
  return {name, handle, std::move(call), std::move(expected), std::move(stored), std::move(logged), std::move(before)};
}

// The info line every camera property change starts with.
captured_message change(std::uint32_t id, std::string_view state) {
  // The state is "enabled" in the rows that set 1 and "disabled" in those that set 0, 2 or -1,
  // even though the number itself is stored unchanged.
  return info(fmt::format("property  {} change to tq720_property_state_{}", id, state));
}

// Adapts the entries that take a signed state to the common call shape. A state of -1 therefore
// reads back as 0xFFFFFFFF from the unsigned property.
entry_call fixed(bool (*entry)(tq720_handle*, int32_t, tq720_error_details_t*), std::int32_t state) {
  return [=](tq720_handle* handle, tq720_error_details_t* error) { return entry(handle, state, error); };
}

TEST_F(camera_properties_test, entries_answer_store_and_log_as_the_table_says) {
  log_capture capture;
  // One module serves all the rows, so each camera made on it is destroyed before the next row
  // creates another.
  const std::string uri = plug();
  constexpr auto on_camera = handle_kind::camera;
  // Rows with a camera start from the built-in defaults, so a stored value equal to its default,
  // such as {1, 1} in the row that sets 2, shows that the call left it alone. For an invalid id
  // the change line is expected before the error line: the change is announced first and then
  // refused.
  const std::vector<property_row> rows{
      row("3 sets 1 and 2", on_camera, set(3, 0), ok, {{1, 0}, {2, 0}}, {change(3, "disabled")}),
      row("3 cannot be read", on_camera, get(3), {false, -1, "unsupported property."}, {{1, 1}, {2, 1}}),
      row("a table id", on_camera, set(5, 1), ok, {{5, 1}}, {change(5, "enabled")}),
      row("2 is kept as 2", on_camera, set(2, 2), ok, {{2, 2}, {1, 1}}, {change(2, "disabled")}),
      row("9 with a null handle", handle_kind::null, set(9, 1), ok, {{9, 1}}),
      row("9 with a destroyed handle", handle_kind::destroyed, set(9, 0), ok, {{9, 0}}),
      row("9 before initialise", handle_kind::before_initialize, set(9, 1), ok, {{9, 1}}),
      row("106 with a null handle", handle_kind::null, set(106, 0), ok, {{106, 0}}),
      row("106 with a destroyed handle", handle_kind::destroyed, set(106, 1), ok, {{106, 1}}),
      row("106 before initialise", handle_kind::before_initialize, set(106, 2), ok, {{106, 2}}),
      row("0", on_camera, set(0, 1), invalid, {}, {change(0, "enabled"), error_line("invalid property 0.")}),
      row("17", on_camera, set(17, 0), invalid, {}, {change(17, "disabled"), error_line("invalid property 17.")}),
      row("99", on_camera, set(99, 1), invalid, {}, {change(99, "enabled"), error_line("invalid property 99.")}),
      row("105", on_camera, set(105, 1), invalid, {}, {change(105, "enabled"), error_line("invalid property 105.")}),
      row("9 sent to a camera", on_camera, set_at_camera(9, 1), invalid, {},
          {change(9, "enabled"), error_line("invalid property 9.")}),
      row("106 sent to a camera", on_camera, set_at_camera(106, 0), invalid, {},
          {change(106, "disabled"), error_line("invalid property 106.")}),
      row("17 read", on_camera, get(17), invalid, {}),
      row("101 without a recording", on_camera, set(101, 1), ok, {{101, 1}}, {change(101, "enabled")}),
      row("102 while 101 is off", on_camera, set(102, 1), ok, {{102, 1}}, {change(102, "enabled")}),
      row("102 while 101 holds 1", on_camera, set(102, 1), writing_raw_data, {{101, 1}, {102, 0}},
          {change(102, "enabled"), error_line("cannot change property 102 state while writing raw data.")}, {{101, 1}}),
      row("102 off while 101 holds 1", on_camera, set(102, 0), writing_raw_data, {{101, 1}, {102, 1}},
          {change(102, "disabled"), error_line("cannot change property 102 state while writing raw data.")},
          {{102, 1}, {101, 1}}),
      row("filtering", on_camera, fixed(tq720_set_filtering, 0), ok, {{2, 0}, {1, 1}}, {change(2, "disabled")}),
      row("filtering -1", on_camera, fixed(tq720_set_filtering, -1), ok, {{2, 0xFFFFFFFF}}, {change(2, "disabled")}),
      row("x and y", on_camera, fixed(tq720_set_x_and_y_property_state, 0), ok, {{7, 0}}, {change(7, "disabled")}),
      row("int16 depth", on_camera, fixed(tq720_set_int16_depth_calculation, 0), ok, {{14, 0}},
          {change(14, "disabled")}),
      row("float depth", on_camera, fixed(tq720_set_float_depth_calculation, 0), ok, {{15, 0}},
          {change(15, "disabled")}),
      row("confidence filtering", on_camera, fixed(tq720_set_confidence_filtering, 0), ok, {{16, 0}},
          {change(16, "disabled")}),
      row("update uid", on_camera, fixed(tq720_set_update_uid_property_state, 1), ok, {{103, 1}},
          {change(103, "enabled")}),
  };

  for (const auto& tested : rows) {
    SCOPED_TRACE(tested.name);
    // Library-wide settings made by one row outlast it, so the level is set again for each row. At
    // a higher level the expected info lines would not be logged.
    log_manager::instance().set_level(spdlog::level::info);
    tq720_handle* handle = nullptr;
    if (tested.handle == handle_kind::camera || tested.handle == handle_kind::destroyed) {
      handle = create_on(uri);
      ASSERT_NE(handle, nullptr);
    }
    // The variable keeps the old address on purpose: the row then passes a handle that no longer
    // belongs to a camera.
    if (tested.handle == handle_kind::destroyed) destroy(handle);
    if (tested.handle == handle_kind::before_initialize) {
      ASSERT_TRUE(tq720_shutdown(nullptr));
    }
    for (const auto& [id, value] : tested.before) {
      ASSERT_TRUE(tq720_set_property(handle, id, value, nullptr)) << id;
    }
    // Drops what the creation and the earlier settings logged, so that only the lines of the
    // tested call are compared.
    capture.clear();

    error_record error;
    EXPECT_EQ(tested.call(handle, &error), tested.expected.result);
    EXPECT_EQ(error.code, tested.expected.code);
    EXPECT_EQ(error.text(), tested.expected.text);
    // Compares the whole list, so an extra, missing or reordered line fails. It comes before the
    // read-back, which therefore cannot add lines to it.
    EXPECT_EQ(capture.messages(), tested.logged);
    for (const auto& [id, expected] : tested.stored) {
      std::uint32_t value = 0;
      // Uses the row's own handle, so for 9 and 106 reading also has to work with a null or
      // destroyed handle, and while the library is shut down.
      EXPECT_TRUE(tq720_get_property(handle, id, &value, nullptr)) << id;
      EXPECT_EQ(value, expected) << id;
    }

    if (tested.handle == handle_kind::camera) destroy(handle);
    if (tested.handle == handle_kind::before_initialize) {
      // Comes after the read-back, so those reads still run before initialisation, and the next
      // row finds the library ready again.
      ASSERT_TRUE(tq720_initialize(nullptr, nullptr, nullptr, nullptr, nullptr));
    }
  }
  // The rows changed settings that belong to the library, not to a camera, so without these two
  // calls they would carry over into later tests.
  tq720_set_property(nullptr, TQ720_PROPERTY_LOG_LEVEL, 0, nullptr);
  tq720_set_property(nullptr, TQ720_PROPERTY_LOG_OUTPUT, 1, nullptr);
}

TEST_F(camera_properties_test, library_wide_switches_act_on_the_logger) {
  auto& manager = log_manager::instance();
  // The logger in use at the start is the reference: output 0 must replace it and output 1 must
  // bring back this same object, not a new one like it.
  const auto* primary = manager.logger();
  EXPECT_TRUE(tq720_set_property(nullptr, TQ720_PROPERTY_LOG_LEVEL, 1, nullptr));
  EXPECT_EQ(manager.level(), spdlog::level::debug);
  EXPECT_TRUE(tq720_set_property(nullptr, TQ720_PROPERTY_LOG_OUTPUT, 0, nullptr));
  EXPECT_NE(manager.logger(), primary);
  // The level set on the first logger must hold after the switch to the other one.
  EXPECT_EQ(manager.level(), spdlog::level::debug);
  EXPECT_TRUE(tq720_set_property(nullptr, TQ720_PROPERTY_LOG_LEVEL, 2, nullptr));
  EXPECT_EQ(manager.level(), spdlog::level::warn);
  EXPECT_TRUE(tq720_set_property(nullptr, TQ720_PROPERTY_LOG_OUTPUT, 1, nullptr));
  EXPECT_EQ(manager.logger(), primary);
  EXPECT_TRUE(tq720_set_property(nullptr, TQ720_PROPERTY_LOG_LEVEL, 0, nullptr));
}

TEST_F(camera_properties_test, a_value_other_than_one_counts_as_off) {
  auto* handle = create();
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(tq720_set_property(handle, TQ720_PROPERTY_FILTERING, 2, nullptr));
  ASSERT_TRUE(tq720_set_property(handle, TQ720_PROPERTY_META_COMPLETEMENT, 2, nullptr));
  const auto& properties = camera(handle).properties();
  // The property table keeps the 2, but this view gives 1 only for a stored 1, so the 2 comes out
  // as 0.
  EXPECT_EQ(properties.processing().filtering, 0);
  EXPECT_EQ(properties.processing().processing, 1);
  EXPECT_EQ(properties.decoder_switches().completement, 2);  // the decoder takes any non-zero value as on
}

TEST_F(camera_properties_test, creation_takes_the_defaults_and_the_list_flags) {
  property_values flags_off = builtin_defaults;
  // These three ids are the ones the bundle's list flags decide; the others keep the same defaults
  // under both bundles.
  flags_off[1] = flags_off[2] = flags_off[4] = 0;
  const std::vector<std::pair<const char*, property_values>> bundles{{nullptr, builtin_defaults},
                                                                     {flags_off_bundle.c_str(), flags_off}};
  for (const auto& [bundle, expected] : bundles) {
    SCOPED_TRACE(bundle == nullptr ? "built-in bundle" : bundle);
    error_record error;
    // Each pass plugs in its own module, so the camera of the first pass can stay open during the
    // second.
    auto* handle = create_on(plug(), bundle, &error);
    ASSERT_NE(handle, nullptr) << error.text();
    EXPECT_EQ(read_all(handle), expected);
  }
}

TEST_F(camera_properties_test, performance_monitoring_stores_flags_and_delay) {
  // Monitoring is shared by the library, so without the reset the flags set here would still be
  // active in later tests.
  const monitoring_off reset;
  auto* handle = create();
  ASSERT_NE(handle, nullptr);
  struct monitoring_case {
    std::uint32_t flags, delay;
    std::uint32_t requested, pending, remaining, active;
  };
  // With no delay the flags are active at once: {8, 0} gives active 8. With a delay they only
  // wait: {24, 5} gives requested 24, remaining 5 and active 0. Each call replaces the one before,
  // so {0, 3} leaves 3 remaining, not 5.
  const std::vector<monitoring_case> cases{
      {8, 0, 8, 0, 0, 8}, {24, 5, 24, 5, 5, 0}, {0, 3, 0, 3, 3, 0}, {0, 0, 0, 0, 0, 0}};
  const auto& monitoring = performance_monitoring::instance();
  for (const auto& row : cases) {
    SCOPED_TRACE(::testing::Message() << row.flags << " after " << row.delay);
    error_record error;
    EXPECT_TRUE(tq720_set_performance_monitoring_property(handle, row.flags, row.delay, &error));
    EXPECT_EQ(error.text(), "success");
    EXPECT_EQ(monitoring.requested_flags(), row.requested);
    EXPECT_EQ(monitoring.pending_delay(), row.pending);
    EXPECT_EQ(monitoring.remaining_delay(), row.remaining);
    EXPECT_EQ(monitoring.active_flags(), row.active);
  }
}

TEST_F(camera_properties_test, destroying_a_camera_prints_the_report_while_monitoring_is_set) {
  const monitoring_off reset;
  // Searched for literally, so it has to match the printed title character for character, quotes
  // included.
  constexpr const char* report_title = "tessera performance measurments - 'callstack' view";
  for (const std::uint32_t flags : {0u, performance_bits::operations}) {
    SCOPED_TRACE(flags);
    auto* handle = create();
    ASSERT_NE(handle, nullptr);
    // Set before the capture of stdout starts, so the captured text comes from destroying the
    // camera alone.
    ASSERT_TRUE(tq720_set_performance_monitoring_property(handle, flags, 0, nullptr));
    ::testing::internal::CaptureStdout();
    destroy(handle);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Compares two truth values: the title must be there when flags are set and must be absent
    // when they are 0.
    EXPECT_EQ(printed.find(report_title) != std::string::npos, flags != 0) << printed;
  }
}

TEST_F(camera_properties_test, entries_check_their_handle_and_pointers) {
  // The values bound here are acceptable ones, so a refusal can only come from the handle or the
  // error pointer that the checks pass in.
  const std::vector<std::pair<const char*, entry_call>> entries{
      {"get_property", get(TQ720_PROPERTY_FILTERING)},
      {"set_property", set(TQ720_PROPERTY_FILTERING, 1)},
      {"set_filtering", fixed(tq720_set_filtering, 1)},
      {"set_x_and_y_property_state", fixed(tq720_set_x_and_y_property_state, 1)},
      {"set_int16_depth_calculation", fixed(tq720_set_int16_depth_calculation, 1)},
      {"set_float_depth_calculation", fixed(tq720_set_float_depth_calculation, 1)},
      {"set_confidence_filtering", fixed(tq720_set_confidence_filtering, 1)},
      {"set_update_uid_property_state", fixed(tq720_set_update_uid_property_state, 1)},
      {"set_performance_monitoring_property",
       [](auto* h, auto* e) { return tq720_set_performance_monitoring_property(h, 0, 0, e); }},
  };
  auto* live = create();
  // A second camera is made just to be destroyed, which gives an address that was once a valid
  // handle while `live` stays usable for the checks below.
  auto* destroyed = create();
  ASSERT_NE(live, nullptr);
  ASSERT_NE(destroyed, nullptr);
  destroy(destroyed);

  for (const auto& [name, call] : entries) {
    SCOPED_TRACE(name);
    expect_handle_checks(call, destroyed);
  }
  // Id 1 is answered by the camera, 9 and 106 by the library, so the null check on the output
  // pointer is tested on both paths.
  for (const std::uint32_t id : {1u, 9u, 106u}) {
    SCOPED_TRACE(id);
    error_record error;
    EXPECT_FALSE(tq720_get_property(live, id, nullptr, &error));
    EXPECT_EQ(error.code, -3);
    EXPECT_EQ(error.text(), "Null pointer was passed as an argument.");
  }
}

}  // namespace
}  // namespace tessera
