#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/bundle/open_bundle.h"
#include "config/records/configuration_list.h"
#include "config/software_id_traits.h"
#include "device/tq720_usb_control.h"
#include "recorded_run.h"
#include "scene_pipeline.h"
#include "sim/frame_collector.h"
#include "sim/mode_table.h"
#include "sim/sensor_map.h"
#include "sim_module_fixture.h"
#include "source_paths.h"

// A built-in start sequence run through the control object onto a plugged
// simulated module leaves the sensor and the illumination driver exactly as
// the same sequence leaves the register model in a recording run: the byte
// order of what the control object sends and of what the model folds agree.
namespace tessera {
namespace {

constexpr std::uint32_t vga_single = 0x0F01;

std::vector<std::uint8_t> builtin_start_sequence(std::uint32_t uid, std::uint32_t software_id) {
  const auto reader = bundle::open_bundle("");
  const auto list_member = reader->read("configurations.bin");
  EXPECT_TRUE(list_member.ok);
  const auto [list, ok] = read_configuration_list(memory_block_source(list_member.bytes), nullptr);
  EXPECT_TRUE(ok);
  const auto entry =
      std::find_if(list.modes.begin(), list.modes.end(), [&](const auto& mode) { return mode.uid == uid; });
  if (entry == list.modes.end()) {
    ADD_FAILURE() << "no mode " << uid;
    return {};
  }
  auto path = entry->start_sequence;
  expand_illumination_placeholders(path, software_id);
  const auto member = reader->read(path);
  EXPECT_TRUE(member.ok) << path;
  return member.bytes;
}

class start_sequence_on_module : public testing::sim_module_fixture {};

TEST_F(start_sequence_on_module, leaves_what_the_recording_run_leaves) {
  plug("tq720a", "tq720a_single");
  const auto map = sim::load_sensor_map(sim::sensor_map_file(TQ_DATA_SOURCE_DIR, "tq720"));
  const auto sequence = builtin_start_sequence(vga_single, module()->software_id());
  ASSERT_FALSE(sequence.empty());
  const auto recorded = testing::record_start_sequence(sequence, map);
  const auto& bus = recorded.bus;

  tq720_usb_control control(uri_, 4096, module()->sensor_slave(), 0, 64);
  control.set_custom_functions(testing::camera_function_stubs());
  ASSERT_TRUE(control.power_up());
  ASSERT_TRUE(control.run_sequence_from_memory(sequence));

  EXPECT_THAT(testing::registers_unlike_recording(
                  recorded, map, [this](std::uint32_t address) { return module()->sensor_register(address); }),
              ::testing::IsEmpty());
  const auto& tagid = map.at("tagid");
  const auto& streaming = map.at(map.streaming_field);
  EXPECT_EQ(module()->sensor_field(tagid.address, tagid.lsb, tagid.msb), vga_single);
  EXPECT_EQ(module()->sensor_field(streaming.address, streaming.lsb, streaming.msb), 1u);

  // The illumination driver gets the recorded writes, in order, and ends
  // holding the bytes the model folded.
  const auto slave = map.devices.at(0).slave;
  const auto writes = module()->device_writes(slave);
  std::vector<testing::recorded_call> device_calls;
  std::copy_if(recorded.journal.begin(), recorded.journal.end(), std::back_inserter(device_calls),
               [&](const auto& call) { return call.slot == "i2c_write" && call.numbers.at(0) == slave; });
  ASSERT_EQ(writes.size(), device_calls.size());
  ASSERT_FALSE(writes.empty());
  for (std::size_t index = 0; index < writes.size(); ++index) {
    const auto& numbers = device_calls[index].numbers;  // slave, address, address size, value, value size, bus
    EXPECT_EQ(writes[index].address, numbers.at(1)) << index;
    EXPECT_EQ(writes[index].width, numbers.at(2)) << index;
    EXPECT_EQ(writes[index].bytes.size(), numbers.at(4)) << index;
    for (std::size_t offset = 0; offset < writes[index].bytes.size(); ++offset) {
      EXPECT_EQ(writes[index].bytes[offset], bus.devices.at(slave).read_byte(writes[index].address + offset))
          << index << " byte " << offset;
    }
  }
}

// The sequence starts the stream: phasekit turns a part of the default wall
// (a flat wall at 1000 mm) into 1000 mm within what sample rounding allows
// where the signal is strong enough for that tolerance.
TEST_F(start_sequence_on_module, streams_the_default_wall_at_1000_mm) {
  plug("tq720a", "tq720a_single");
  const auto sequence = builtin_start_sequence(vga_single, module()->software_id());
  ASSERT_FALSE(sequence.empty());
  const auto* mode = sim::find_mode("tq720a", vga_single);
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(mode->bytes_per_pixel, 4u);
  const auto lens = sim::find_image("tq720a_single")->lens;
  ASSERT_TRUE(lens.has_value());

  sim::testing::frame_collector collector(*module());
  tq720_usb_control control(uri_, 4096, module()->sensor_slave(), 0, 64);
  control.set_custom_functions(testing::camera_function_stubs());
  ASSERT_TRUE(control.power_up());
  ASSERT_TRUE(control.run_sequence_from_memory(sequence));
  const auto parts = collector.wait_for(1);
  ASSERT_EQ(parts.size(), 1u);
  const auto& part = parts[0].bytes;
  ASSERT_EQ(part.size(), mode->part_bytes());

  namespace pk = phasekit::test;
  const pk::test_lens test_lens{static_cast<int>(mode->width), static_cast<int>(mode->height), lens->to_phasekit(),
                                false};
  const auto agreement = pk::two_tap_part_against_wall(part.data(), test_lens, static_cast<int>(mode->embedded_rows),
                                                       mode->frequencies[0], 1000.0, 1500.0);
  ASSERT_TRUE(agreement.converted);
  EXPECT_LE(agreement.worst_float_mm, 0.5);
  EXPECT_LE(agreement.worst_int16_mm, 2.0);
  EXPECT_GT(agreement.strong, agreement.pixels * 9 / 10);
}

}  // namespace
}  // namespace tessera
