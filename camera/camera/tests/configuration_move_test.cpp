// Moving a streaming camera with tq720_move_configuration_uid: only the
// differing actions of the target's start sequence reach the sensor, inside
// the streaming switch, frames of the target follow without a new stream,
// and each refusal has its record.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "camera/move_control.h"
#include "config/bundle/stream_read_callable.h"
#include "recording_callables.h"
#include "streaming_fixture.h"

namespace tessera {
namespace {

using namespace testing::streaming_modes;
using testing::error_record;
using testing::frame_timeout_ms;

constexpr std::uint32_t tq280_unmovable = 0xEE03;
constexpr std::uint32_t tq720_other_size = 0x1000;

// Works out what a move should write and collects what the sensor received, so that a test can
// compare the two.
class configuration_move : public testing::streaming_fixture {
 protected:
  // The differences a move from the current mode to `uid` executes, worked
  // out over an interpreter that reaches no device.
  static std::vector<move_action> executed_differences(tq720& camera, std::uint32_t uid) {
    // Starts from the handler's current configuration, so call it before the move, while that is
    // still the source mode.
    auto& handler = camera.handler();
    const auto current = handler.reader().read(handler.current_configuration().start_sequence);
    const auto target = handler.reader().read(handler.configuration_for_uid(uid).start_sequence);
    // EXPECT is used because the ASSERT macros that return early do not compile in a function with
    // a return value.
    EXPECT_TRUE(current.ok && target.ok);
    const action_interpreter unused_device;
    move_control comparison(unused_device);
    // The functions are registered before the sequences are loaded. The one taking parameters goes
    // into a map of its own and merely reports success.
    comparison.set_custom_functions(testing::camera_function_stubs());
    comparison.set_custom_functions_with_params({{"set_spi_registers", [](parameter_list) { return true; }}});
    EXPECT_TRUE(comparison.load_and_compare(memory_block_source(current.bytes), memory_block_source(target.bytes)));
    std::vector<move_action> executed;
    for (const auto& difference : comparison.differences()) {
      // A difference can be listed without being marked for execution; such a one is left out of
      // the prediction.
      if (difference.execute) executed.push_back(difference.action);
    }
    return executed;
  }

  // The sensor registers written since the journal was cleared, in order,
  // with the bytes written.
  std::vector<sim::transfer_record> sensor_writes() const {
    std::vector<sim::transfer_record> writes;
    for (auto& transfer : last_module().journal().transfers()) {
      // Keeps the write commands that went over a bus to the sensor's slave. Checking `bus` here
      // also guards its dereference below.
      if (transfer.command == sim::command::write && transfer.bus &&
          transfer.selected_slave == last_module().sensor_slave()) {
        // Each bus has its own address window. With the window's base taken off, the address
        // compares directly with those in the register map and in the actions.
        transfer.apb_address -= *transfer.bus == 0 ? sim::bridge::window_bus0 : sim::bridge::window_bus1;
        writes.push_back(transfer);
      }
    }
    return writes;
  }
};

TEST_F(configuration_move, writes_only_the_differences_inside_the_streaming_switch_and_keeps_the_stream) {
  auto* handle = streaming_camera("tq280", tq280_movable);
  ASSERT_NE(handle, nullptr);
  auto& camera = camera_fixture::camera(handle);
  const tq720_frame_t* frame = nullptr;
  error_record error;
  ASSERT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
  const auto executed = executed_differences(camera, tq280_movable_twin);
  const auto& registers = camera.handler().configuration_for_uid(tq280_movable_twin).mode_meta.register_map;
  const auto streaming_field = std::find_if(registers.begin(), registers.end(),
                                            [](const register_definition_t& r) { return r.name == "streaming"; });
  // Stops the test if the mode has no such register, since the iterator is dereferenced below.
  ASSERT_NE(streaming_field, registers.end());
  // The stream goes on: no new start, which the module would refuse.
  last_module().set_stream_faults(sim::stream_faults::starts_refused_for_good(1));

  last_module().journal().clear();
  ASSERT_TRUE(tq720_move_configuration_uid(handle, tq280_movable_twin, &error)) << error.text();
  expect_answer(error, 0, "success");

  // The switch is expected even if no difference names it, because the move puts its writes inside
  // it.
  std::set<std::uint32_t> expected{streaming_field->address};
  for (const auto& action : executed) {
    // Only actions with target 1 and type 6 are expected among the sensor writes; adding the
    // address of another would make the two sets differ.
    if (action.target != 1 || action.action_type != 6) continue;
    expected.insert(action.address);
    // Compares just the bits from start_bit to end_bit, the part of the register this action sets.
    EXPECT_EQ(last_module().sensor_field(action.address, action.start_bit, action.end_bit), action.value)
        << std::hex << action.address;
  }
  const auto writes = sensor_writes();
  std::set<std::uint32_t> written;
  for (const auto& write : writes) written.insert(write.apb_address);
  // As sets, order and repeats do not matter, so the switch counts once however often it is
  // written. A missing address fails the comparison, and so does an extra one.
  EXPECT_EQ(written, expected);
  // The streaming switch is the first and the last sensor write.
  ASSERT_GE(writes.size(), 2u);
  // At least two writes are ensured above, so front and back are separate transfers and one lone
  // write cannot satisfy both checks.
  EXPECT_EQ(writes.front().apb_address, streaming_field->address);
  EXPECT_EQ(writes.back().apb_address, streaming_field->address);
  EXPECT_TRUE(last_module().streaming());

  // Even the first frame fetched after the move has to carry the target's uid; a leftover frame of
  // the source mode fails here.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
    const tq720_extra_data_t* extra = nullptr;
    ASSERT_TRUE(tq720_get_extra_data(handle, &extra, &error)) << error.text();
    EXPECT_EQ(extra->uid, tq280_movable_twin);
  }
}

// Each row streams on a camera of its own, prepares it with `before` and then asks for the move.
// Code 0 means success, as for the current uid, which must still cause no transfer.
TEST_F(configuration_move, refusals_answer_their_records) {
  struct refusal {
    const char* name;
    const char* family;
    std::uint32_t from;
    std::uint32_t to;
    std::function<void(tq720_handle*)> before;
    std::int32_t code;
    std::string text;
  };
  const auto nothing = [](tq720_handle*) {};
  const auto stall = [this](tq720_handle* handle) {
    sim::frame_faults faults;
    faults.stall = true;
    last_module().set_frame_faults(faults);
    const tq720_frame_t* frame = nullptr;
    // Frames already complete may be handed out after the stall is set, so this reads on until a
    // call fails. The move is then expected to answer with code -7.
    while (tq720_get_last_frame(handle, &frame, frame_timeout_ms, nullptr)) {
    }
  };
  // The unknown uid is requested from a mode without the move feature, and the expected answer is
  // still the one about the uid.
  const std::vector<refusal> refusals{
      {"the current uid", "tq280", tq280_movable, tq280_movable, nothing, 0, "success"},
      {"an unknown uid without the move feature", "tq280", tq280_unmovable, 0x1234, nothing, -1, "unknown uid"},
      {"a mode without the move feature", "tq280", tq280_movable, tq280_unmovable, nothing, -1,
       "move_configuration not available for this mode"},
      {"another picture size", "tq720a", vga_single, tq720_other_size, nothing, -1,
       "can not move to this mode. Because picture size is different"},
      {"from a take-as-stored mode", "tq280", tq280_stored, tq280_movable,
       [](tq720_handle* handle) {
         // Only the move's own steps are under test: both modes made movable.
         camera(handle).handler().current_configuration().features.push_back(4);
       },
       -1, "can not move to this mode. Because picture size is different"},
      {"not streaming", "tq280", tq280_movable, tq280_movable_twin,
       [](tq720_handle* handle) { EXPECT_TRUE(tq720_stop(handle, nullptr)); }, -1, "device is not streaming"},
      {"disconnected", "tq280", tq280_movable, tq280_movable_twin, [this](tq720_handle*) { unplug_last(); }, -1,
       "changing configuration cannot be called when stream is not active"},
      {"latched", "tq280", tq280_movable, tq280_movable_twin, stall, -7, "hardware is unresponsive"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    auto* handle = streaming_camera(r.family, r.from);
    ASSERT_NE(handle, nullptr);
    // Kept beyond an unplug, which takes the module off the rack.
    const auto plugged = module(last_uri());
    r.before(handle);
    // Cleared after `before`, because its own work, such as stopping the stream, may leave
    // transfers that would spoil the count below.
    plugged->journal().clear();
    error_record error;
    EXPECT_EQ(tq720_move_configuration_uid(handle, r.to, &error), r.code == 0);
    expect_answer(error, r.code, r.text);
    // Every row has to be answered without a single transfer, so a refused move leaves the
    // module's registers as they were.
    EXPECT_EQ(plugged->journal().transfer_count(), 0u);
    destroy(handle);
  }
}

}  // namespace
}  // namespace tessera
