#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.h"
#include "sim/make_module.h"

namespace sim {
namespace {

using testing::board_test;
using testing::le;

std::vector<std::uint8_t> read_bytes(vkr_board& board, std::uint16_t slave, std::uint32_t address, std::size_t count,
                                     i2c_answer expected = i2c_answer::ack) {
  std::vector<std::uint8_t> bytes(count, 0xEE);
  EXPECT_EQ(board.i2c_read(slave, address, bytes), expected) << std::hex << address;
  return bytes;
}

class registers_test : public board_test {};

// Every board starts from its own reset values, read as the drivers read
// them: little-endian, least significant byte at the register's address.
TEST_F(registers_test, reset_values_per_board) {
  struct reset_case {
    const vkr_board_config* config;
    bool garnet;
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<reset_case> cases{
      {&vkr210_config, false, 0x10204, {0xFF, 0xFF}},  // Cobalt
      {&vkr210_config, false, 0x40F00, {0x02, 0x01}},  // FPGA version 0x0102
      {&vkr210_config, false, 0x40004, {0x0F}},        // four channels enabled
      {&vkr210_config, false, 0x40C00, {0x00}},
      {&vkr210_config, false, 0x40010, {0x00}},
      {&vkr210_config, false, 0x40700, {0, 0, 0, 0}},
      {&vkr210_config, true, 0x10204, {0x00, 0x03}},  // Garnet
      {&vkr210_config, true, 0x10208, {0x02, 0x01}},
      {&vkr610_config, false, 0x83FF0000, {0x02, 0x01}},
      {&vkr610_config, false, 0x40004, {0x01}},
      {&vkr610_config, false, 0x10204, {0x00, 0x00}},  // no architecture register
  };
  for (const auto& c : cases) {
    vkr_board_options options;
    options.garnet = c.garnet;
    auto plugged = plug(*c.config, options, c.config->carries_module ? make_module("tq720a") : nullptr);
    EXPECT_EQ(read_bytes(*plugged.board, c.config->board_slave, c.address, c.bytes.size()), c.bytes)
        << c.config->name << (c.garnet ? " garnet " : " ") << std::hex << c.address;
  }
}

TEST_F(registers_test, board_memory_reads_back_what_was_written_and_what_the_test_set) {
  auto plugged = plug(vkr210_config);
  auto& board = *plugged.board;
  const std::vector<std::uint8_t> value{0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(board.i2c_write(16, 0x40500, value), i2c_answer::ack);
  EXPECT_EQ(board.register_value(0x40500, 4), 0x44332211u);
  EXPECT_EQ(read_bytes(board, 16, 0x40502, 2), (std::vector<std::uint8_t>{0x33, 0x44}));
  board.set_register_value(0x40F00, 0x0305, 2);
  EXPECT_EQ(read_bytes(board, 16, 0x40F00, 2), (std::vector<std::uint8_t>{0x05, 0x03}));
}

// A board made from a configuration built on the spot keeps serving that
// configuration once the caller's object changes or is gone.
TEST_F(registers_test, board_keeps_the_configuration_it_was_made_with) {
  vkr_board_config made_on_the_spot = vkr210_config;
  auto plugged = plug(made_on_the_spot);
  made_on_the_spot = vkr610_config;
  auto& board = *plugged.board;
  EXPECT_EQ(board.config().name, vkr210_config.name);
  EXPECT_EQ(board.i2c_write(16, 0x40500, std::vector<std::uint8_t>{0x5A}), i2c_answer::ack);
  EXPECT_EQ(read_bytes(board, 16, 0x40500, 1), std::vector<std::uint8_t>{0x5A});
  read_bytes(board, 30, 0x40500, 1, i2c_answer::nack);
}

// Windows 0x21..0x24 reach the VKR210's four sensors, 0x28 every channel in
// the channel mask; a disabled or missing channel does not acknowledge.
TEST_F(registers_test, vkr210_channel_windows) {
  auto plugged = plug(vkr210_config);
  auto& board = *plugged.board;
  EXPECT_EQ(board.i2c_write(16, 0x21000010, std::vector<std::uint8_t>{0xAB}), i2c_answer::ack);
  EXPECT_EQ(read_bytes(board, 16, 0x21000010, 1), std::vector<std::uint8_t>{0xAB});
  EXPECT_EQ(read_bytes(board, 16, 0x22000010, 1), std::vector<std::uint8_t>{0x00}) << "each channel its own";
  EXPECT_EQ(board.register_bytes(0x21000010, 1), std::vector<std::uint8_t>{0xAB});

  board.set_register_value(0x40004, 0x0B, 1);  // channel 2 disabled
  read_bytes(board, 16, 0x23000000, 1, i2c_answer::nack);
  read_bytes(board, 16, 0x25000000, 1, i2c_answer::nack);  // no fifth channel

  board.set_register_value(0x40010, 0x03, 1);
  EXPECT_EQ(board.i2c_write(16, 0x28000020, std::vector<std::uint8_t>{0x5A}), i2c_answer::ack);
  EXPECT_EQ(read_bytes(board, 16, 0x21000020, 1), std::vector<std::uint8_t>{0x5A});
  EXPECT_EQ(read_bytes(board, 16, 0x22000020, 1), std::vector<std::uint8_t>{0x5A});
  EXPECT_EQ(board.register_bytes(0x24000020, 1), std::vector<std::uint8_t>{0x00});
  read_bytes(board, 16, 0x28000020, 1, i2c_answer::nack);  // a broadcast reads nothing
  board.set_register_value(0x40010, 0x05, 1);              // channel 2, disabled, in the mask
  EXPECT_EQ(board.i2c_write(16, 0x28000020, std::vector<std::uint8_t>{0x77}), i2c_answer::nack);
}

// The Garnet driver reads a sensor byte as: a one-byte write of 0 to the
// address with bit 16 set, then the same one-byte read twice. The Garnet
// board takes the write as the read request; a Cobalt board stores it.
TEST_F(registers_test, garnet_write_read_read_reads_the_sensor_bytes) {
  for (const bool garnet : {true, false}) {
    vkr_board_options options;
    options.garnet = garnet;
    auto plugged = plug(vkr210_config, options);
    auto& board = *plugged.board;
    const std::uint32_t address = 0x21010000;  // bit 16 already set
    board.set_register(address, std::vector<std::uint8_t>{1, 2, 3, 4});
    std::vector<std::uint8_t> got;
    for (std::uint32_t i = 0; i < 4; ++i) {
      ASSERT_EQ(board.i2c_write(16, (address + i) | 0x10000, std::vector<std::uint8_t>{0}), i2c_answer::ack);
      read_bytes(board, 16, address + i, 1);
      got.push_back(read_bytes(board, 16, address + i, 1)[0]);
    }
    const std::vector<std::uint8_t> expected =
        garnet ? std::vector<std::uint8_t>{1, 2, 3, 4} : std::vector<std::uint8_t>(4, 0);
    EXPECT_EQ(got, expected) << (garnet ? "garnet" : "cobalt");
  }
}

TEST_F(registers_test, absent_slaves_do_not_acknowledge_until_the_vkr217_is_added) {
  auto plugged = plug(vkr210_config);
  auto& board = *plugged.board;
  read_bytes(board, 0x18, 0x10100, 2, i2c_answer::nack);
  read_bytes(board, 0x33, 0x10100, 2, i2c_answer::nack);
  read_bytes(board, 30, 0x40004, 1, i2c_answer::nack);  // the VKR610's board slave is not the VKR210's
  board.add_vkr217(0x0203);
  EXPECT_EQ(read_bytes(board, 0x18, 0x10100, 2), (std::vector<std::uint8_t>{0x03, 0x02}));
}

// A hook owns its range: it answers from the board's memory, does not
// acknowledge, or times out; the newest hook wins.
TEST_F(registers_test, register_hooks_answer_nack_and_time_out) {
  auto plugged = plug(vkr210_config);
  auto& board = *plugged.board;
  int calls = 0;
  board.add_register_hook(16, 0x41000, 0x410FF, [&](register_access& access, vkr_board& b) {
    ++calls;
    if (access.direction == command::write) return i2c_answer::nack;
    const auto version = b.register_bytes(0x40F00, access.bytes.size());
    std::copy(version.begin(), version.end(), access.bytes.begin());
    return i2c_answer::ack;
  });
  EXPECT_EQ(read_bytes(board, 16, 0x41010, 2), (std::vector<std::uint8_t>{0x02, 0x01}));
  EXPECT_EQ(board.i2c_write(16, 0x41010, std::vector<std::uint8_t>{1}), i2c_answer::nack);
  board.add_register_hook(16, 0x41080, 0x41080, [](register_access&, vkr_board&) { return i2c_answer::timeout; });
  read_bytes(board, 16, 0x41080, 1, i2c_answer::timeout);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(read_bytes(board, 16, 0x41100, 1), std::vector<std::uint8_t>{0x00}) << "past the range: memory";
}

// Each I2C fault kind hits exactly the transactions it names.
TEST_F(registers_test, i2c_faults_hit_what_they_name) {
  using dir = i2c_fault::direction;
  struct fault_case {
    const char* name;
    i2c_fault fault;
    std::vector<i2c_answer> expected;  // for the five transactions below
  };
  // The transactions: read 16:0x40004, write 16:0x40500, read 16:0x40500,
  // write 0x18:0x10100 (present), read 16:0x40F00.
  const auto ack = i2c_answer::ack;
  const auto nack = i2c_answer::nack;
  const auto timeout = i2c_answer::timeout;
  const std::vector<fault_case> cases{
      {"second transaction", i2c_fault::kth_transaction(2), {ack, nack, ack, ack, ack}},
      {"reads of slave 16", i2c_fault::to_slave(16, dir::reads), {nack, ack, nack, ack, nack}},
      {"writes to 0x40500..0x405FF",
       i2c_fault::to_range(16, 0x40500, 0x405FF, dir::writes, timeout),
       {ack, timeout, ack, ack, ack}},
      {"both directions of slave 0x18", i2c_fault::to_slave(0x18), {ack, ack, ack, nack, ack}},
      {"every transaction",
       i2c_fault::every_transaction(dir::both, timeout),
       {timeout, timeout, timeout, timeout, timeout}},
  };
  for (const auto& c : cases) {
    auto plugged = plug(vkr210_config);
    auto& board = *plugged.board;
    board.add_vkr217(1);
    board.add_i2c_fault(c.fault);
    std::vector<std::uint8_t> byte(1);
    std::vector<i2c_answer> got;
    got.push_back(board.i2c_read(16, 0x40004, byte));
    got.push_back(board.i2c_write(16, 0x40500, byte));
    got.push_back(board.i2c_read(16, 0x40500, byte));
    got.push_back(board.i2c_write(0x18, 0x10100, byte));
    got.push_back(board.i2c_read(16, 0x40F00, byte));
    EXPECT_EQ(got, c.expected) << c.name;
    board.clear_i2c_faults();
    EXPECT_EQ(board.i2c_read(16, 0x40004, byte), ack) << c.name;
  }
}

// The VKR610 passes its module's addresses on board slave 30 to the module
// unchanged; its other windows lead nowhere.
TEST_F(registers_test, vkr610_reaches_its_module_and_only_its_module) {
  const auto carried = make_module("tq720a");
  auto plugged = plug(vkr610_config, {}, carried);
  auto& board = *plugged.board;
  // Power-gated: the module does not acknowledge its window.
  read_bytes(board, 30, bridge::window_bus0, 1, i2c_answer::nack);
  const auto i2c_power = le((1u << 10) | (1u << 11), 4);
  ASSERT_EQ(board.i2c_write(30, bridge::power_register, i2c_power), i2c_answer::ack);
  EXPECT_EQ(carried->bridge_register(bridge::power_register), (1u << 10) | (1u << 11));
  // The first EEPROM byte through the bus-0 window.
  ASSERT_EQ(board.i2c_write(30, bridge::select_bus0, le(0x50 | (2u << 8), 4)), i2c_answer::ack);
  const auto image = find_image(carried->image_name());
  ASSERT_TRUE(image);
  EXPECT_EQ(read_bytes(board, 30, bridge::window_bus0, 1), std::vector<std::uint8_t>{image->roms[0].bytes[0]});
  EXPECT_EQ(read_bytes(board, 30, 0x83FF0000, 2), (std::vector<std::uint8_t>{0x02, 0x01})) << "the board's own";
  for (const std::uint32_t window : {0x23000000u, 0x24000000u, 0x25000000u, 0x26000000u}) {
    read_bytes(board, 30, window, 1, i2c_answer::nack);
  }
  EXPECT_EQ(carried->journal().count(anomaly_kind::foreign_slave_address), 0u);
  EXPECT_EQ(carried->journal().count(anomaly_kind::foreign_channel), 0u);
  EXPECT_EQ(carried->journal().count(anomaly_kind::power_gated_access), 1u);
}

}  // namespace
}  // namespace sim
