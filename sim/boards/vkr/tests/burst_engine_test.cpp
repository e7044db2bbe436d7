// The FPGA's I2C burst-write engines of the simulated boards, driven by
// register transactions as the drivers drive them.
#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.h"

namespace sim {
namespace {

using testing::board_test;

// Helpers that expect an ack from each transaction, so the tests below can list bare register
// steps.
class burst_engine_test : public board_test {
 protected:
  void write(vkr_board& board, std::uint32_t address, std::vector<std::uint8_t> bytes) {
    EXPECT_EQ(board.i2c_write(board.config().board_slave, address, bytes), i2c_answer::ack) << std::hex << address;
  }
  std::uint8_t read(vkr_board& board, std::uint32_t address) {
    // A start value the tests do not expect, so a read that leaves the byte unfilled shows up.
    std::uint8_t byte = 0xEE;
    EXPECT_EQ(board.i2c_read(board.config().board_slave, address, std::span(&byte, 1)), i2c_answer::ack);
    return byte;
  }
  // The bursts journaled since `mark`, as the journal prints them.
  std::vector<std::string> bursts_since(std::uint64_t mark) {
    std::vector<std::string> lines;
    for (auto entry : journal().entries_after(mark)) {
      if (entry.kind != tq::usb::journal_kind::i2c_burst) continue;
      // The expected strings carry no device, so it is blanked before the entry is printed.
      entry.device.clear();
      lines.push_back(tq::usb::to_text(entry));
    }
    return lines;
  }
};

TEST_F(burst_engine_test, cobalt_sends_on_the_started_channel_with_its_slave_register) {
  struct burst_case {
    const vkr_board_config* config;
    std::uint32_t channel;
    std::uint32_t slave_register;
    const char* burst;
  };
  // The slave registers lie 4 apart from 0x40610: channel 1 is at 0x40614 and channel 5 at
  // 0x40624.
  const burst_case cases[] = {
      {&vkr210_config, 1, 0x40614, "i2c_burst ch1 6c 123456"},
      {&vkr610_config, 4, 0x40620, "i2c_burst ch4 6c 123456"},
      {&vkr610_config, 5, 0x40624, "i2c_burst ch5 6c 123456"},
  };
  for (const auto& c : cases) {
    auto plugged = plug(*c.config);
    auto& board = *plugged.board;
    const auto mark = journal().last_sequence();
    // The register takes the 7-bit address; shifted left by one, 0x36 appears as 6c in the
    // journal.
    write(board, c.slave_register, {0x36});
    write(board, 0x40680, {0x34, 0x56});
    write(board, 0x40600, {2});
    // The byte written here goes out ahead of the two in the buffer, which gives 123456.
    write(board, 0x40602, {0x12});
    // Written last, as it starts the burst with what the other registers hold. The value is the
    // channel plus one.
    write(board, 0x40601, {static_cast<std::uint8_t>(c.channel + 1)});
    EXPECT_EQ(read(board, 0x40600), 3) << c.burst;  // busy for one status read
    // The burst is journaled when it finishes, not when it starts.
    EXPECT_TRUE(bursts_since(mark).empty()) << c.burst;
    EXPECT_EQ(read(board, 0x40600), 0) << c.burst;
    EXPECT_EQ(bursts_since(mark), std::vector<std::string>{c.burst});
  }
}

TEST_F(burst_engine_test, cobalt_bursts_reach_the_channels_sensor) {
  auto plugged = plug(vkr210_config);
  auto& board = *plugged.board;
  board.set_burst_busy_reads(0);
  write(board, 0x40610, {0x10});
  write(board, 0x40680, {0x40, 0xAB, 0xCD});
  // Of the three bytes, 0x40 completes the sensor address 0x1240 and the other two are data. They
  // are found at 0x21201240: window 0x21, slave 0x20, address 0x1240.
  write(board, 0x40600, {3});
  write(board, 0x40602, {0x12});
  write(board, 0x40601, {1});
  EXPECT_EQ(read(board, 0x40600), 0);
  EXPECT_EQ(board.register_bytes(0x21201240, 2), (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

TEST_F(burst_engine_test, garnet_counts_its_busy_reads_and_a_broken_engine_never_finishes) {
  vkr_board_options garnet;
  garnet.garnet = true;
  auto plugged = plug(vkr210_config, garnet);
  auto& board = *plugged.board;
  board.set_burst_busy_reads(2);
  const auto start = [&] {
    write(board, 0x90000, {0x10});
    write(board, 0x90000, {0x00});
    // A length of 3 covers 12 34 77: two address bytes and one data byte for slave 0x20.
    write(board, 0x98000, {3, 0x20, 0x12, 0x34, 0x77, 0});
    write(board, 0x90000, {1});
  };
  const auto mark = journal().last_sequence();
  start();
  // The engine is done when the status masked with 0x13 equals 1, here on the third read after two
  // busy ones.
  EXPECT_NE(read(board, 0x90001) & 0x13, 1);
  EXPECT_NE(read(board, 0x90001) & 0x13, 1);
  EXPECT_EQ(read(board, 0x90001) & 0x13, 1);
  EXPECT_EQ(bursts_since(mark), std::vector<std::string>{"i2c_burst ch0 20 123477"});
  EXPECT_EQ(board.register_bytes(0x201234, 1), std::vector<std::uint8_t>{0x77});

  board.break_burst_engine(true);
  const auto broken = journal().last_sequence();
  start();
  // Bounded, because a broken engine would keep a wait for completion going forever.
  for (int poll = 0; poll < 20; ++poll) EXPECT_NE(read(board, 0x90001) & 0x13, 1);
  EXPECT_TRUE(bursts_since(broken).empty());
}

}  // namespace
}  // namespace sim
