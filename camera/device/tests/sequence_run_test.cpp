/*
 * Feeds packed sequence records to the action interpreter and checks which actions run, and with
 * which result and error. Tests pack keys and action lists into a record, run it from memory or
 * from a file, and then read the recorder's journal or the register image. Each test gets a fresh
 * interpreter with recording callables, so no hardware is involved.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "action_lists.h"
#include "config/bundle/file_stream_reader.h"
#include "device/action_interpreter.h"
#include "recording_callables.h"

namespace tessera {
namespace {

using namespace testing;  // NOLINT: the action-list vocabulary
using ::testing::ElementsAre;

const action set_width{{key::type, type::set_register}, {key::target, 1}, {key::address, 0x0810}, {key::msb, 15},
                       {key::value, 640}};
// Fails before a callable is reached, so it adds nothing to the journal.
const action refused{{key::type, type::set_register}};  // no target

// 0x80 is an empty map in MessagePack.
bytes empty_map() { return bytes{0x80}; }

class sequence_run_test : public ::testing::Test {
 protected:
  void SetUp() override { recorder_.install(interpreter_); }

  bool run(const bytes& record) { return interpreter_.run_sequence_from_stream(memory_block_source(record), &error_); }

  action_interpreter interpreter_;
  recording_callables recorder_;
  // Starts with marked values, so that a run that reports nothing would show.
  tq720_error_details_t error_{99, "untouched"};
};

TEST_F(sequence_run_test, runs_the_action_list_and_skips_other_keys) {
  bytes info;
  {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    packer.pack_map(2), packer.pack(111), packer.pack("generated"), packer.pack(112), packer.pack(true);
    info.assign(buffer.data(), buffer.data() + buffer.size());
  }
  // 0xA5 heads a MessagePack string of 5 bytes, here 1.0.0.
  const bytes version{0xA5, '1', '.', '0', '.', '0'};
  EXPECT_TRUE(run(sequence_record({{109, info}, {121, version}, {0, empty_map()}, {1, pack_actions({set_width})}})));
  EXPECT_EQ(error_.code, 0);
  EXPECT_EQ(std::string(error_.message), "success");
  EXPECT_THAT(recorder_.slots_called(), ElementsAre("set_register"));
}

TEST_F(sequence_run_test, a_record_without_key_1_runs_nothing_and_fails_with_code_0) {
  EXPECT_FALSE(run(sequence_record({{0, empty_map()}})));
  // Code 0 does not mean success here; the return value and the message tell the failure.
  EXPECT_EQ(error_.code, 0);
  EXPECT_EQ(std::string(error_.message), "could not find sequence in stream");
  EXPECT_TRUE(recorder_.journal.empty());
}

TEST_F(sequence_run_test, every_repeated_action_list_runs_and_the_last_decides) {
  EXPECT_TRUE(run(sequence_record({{1, pack_actions({refused})}, {1, pack_actions({set_width})}})));
  EXPECT_EQ(recorder_.journal.size(), 1u);
  EXPECT_FALSE(run(sequence_record({{1, pack_actions({set_width})}, {1, pack_actions({refused})}})));
  EXPECT_EQ(error_.code, -4);
  // One call from each run, both made by set_width.
  EXPECT_EQ(recorder_.journal.size(), 2u);
}

TEST_F(sequence_run_test, framing_failures_come_from_the_record_reader) {
  const auto whole = sequence_record({{1, pack_actions({set_width})}});
  // A record is 'M', 'P', a four-byte length with the lowest byte first, then the body: 1, 0, 0, 0
  // announces one byte. The fourth case announces 0x7FFFFFFF bytes and is refused with -1, unlike
  // the record cut short by one byte, which gives -2.
  const std::vector<std::pair<bytes, std::int32_t>> cases{
      {bytes{'M'}, -2},
      {bytes{'P', 'M', 0, 0, 0, 0}, -1},
      {bytes(whole.begin(), whole.end() - 1), -2},
      {bytes{'M', 'P', 0xFF, 0xFF, 0xFF, 0x7F}, -1},
      {bytes{'M', 'P', 1, 0, 0, 0, 0x90}, -3},  // the top object is an array
  };
  for (const auto& [record, code] : cases) {
    EXPECT_FALSE(run(record));
    EXPECT_EQ(error_.code, code);
  }
  EXPECT_TRUE(recorder_.journal.empty());
}

TEST_F(sequence_run_test, runs_a_sequence_file_from_disk_into_a_register_image) {
  const auto path = std::filesystem::path(::testing::TempDir()) / "sequence_run_test.bin";
  const auto record = sequence_record({{0, empty_map()}, {1, pack_actions({set_width, {{key::type, type::i2c_write},
                                                                                        {key::target, 3},
                                                                                        {key::slave, 0x80},
                                                                                        {key::address, 0x0828},
                                                                                        {key::value, 0x80000F01},
                                                                                        {key::value_size, 4}}})}});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  sim::sensor_bus bus;
  recorder_.bus = &bus;
  {
    // The inner block closes the file before it is removed.
    file_stream_reader file(path);
    EXPECT_TRUE(interpreter_.run_sequence_from_stream(file_stream_source(file.stream()), &error_));
  }
  std::filesystem::remove(path);
  // set_width names no lsb; its value is found from bit 0 on.
  EXPECT_EQ(bus.sensor.read_field(0x0810, 0, 15), 640u);
  // The I2C write goes least significant byte first into a big-endian register.
  EXPECT_EQ(bus.sensor.read_register(0x0828), 0x010F0080u);
}

}  // namespace
}  // namespace tessera
