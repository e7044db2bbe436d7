#include <gtest/gtest.h>

#include <vector>

#include "board_fixture.h"
#include "sim/vkr_measurement.h"

namespace sim {
namespace {

using testing::board_test;

class measurement_test : public board_test {};

std::vector<std::uint8_t> read_sample(vkr_board& board, std::uint32_t channel) {
  std::vector<std::uint8_t> bytes(2);
  EXPECT_EQ(board.i2c_read(board.config().board_slave, vkr_sample_register + 2 * channel, bytes), i2c_answer::ack);
  return bytes;
}

// A channel answers its list, then its final value; the ready bit comes on
// at the scripted poll. Other channels and every write stay plain memory.
TEST_F(measurement_test, scripted_samples_per_channel) {
  for (const auto* config : {&vkr210_config, &vkr610_config}) {
    auto plugged = plug(*config);
    vkr_board& board = *plugged.board;
    add_vkr_measurement_samples(board, {{3, {{0x0102, 0x0304}, 0x0506, 3}}, {25, {{}, 0x0FFF, std::nullopt}}});
    EXPECT_EQ(read_sample(board, 3), (std::vector<std::uint8_t>{0x02, 0x01}));
    EXPECT_EQ(read_sample(board, 3), (std::vector<std::uint8_t>{0x04, 0x03}));
    EXPECT_EQ(read_sample(board, 3), (std::vector<std::uint8_t>{0x06, 0x85}));
    EXPECT_EQ(read_sample(board, 3), (std::vector<std::uint8_t>{0x06, 0x85}));
    EXPECT_EQ(read_sample(board, 25), (std::vector<std::uint8_t>{0xFF, 0x0F}));

    const std::uint8_t written[2] = {0x11, 0x22};
    EXPECT_EQ(board.i2c_write(config->board_slave, vkr_sample_register + 8, written), i2c_answer::ack);
    EXPECT_EQ(read_sample(board, 4), (std::vector<std::uint8_t>{0x11, 0x22}));
    bus().unplug_all();
  }
}

// The calibration area as the adjuster reads it: BCD stamp, then raw
// little-endian entries per block.
TEST_F(measurement_test, calibration_content) {
  auto plugged = plug(vkr610_config);
  vkr_calibration calibration;
  calibration.stamp = {0x24, 0x01, 0x15, 0x10, 0x30, 0x00};
  calibration.blocks[0][2] = 80;
  calibration.blocks[1][2] = 424;
  calibration.blocks[3][27] = 0x03FF;
  write_vkr_calibration(*plugged.board, calibration);
  EXPECT_EQ(plugged.board->register_bytes(0xB80100, 6), (std::vector<std::uint8_t>{0x24, 0x01, 0x15, 0x10, 0x30, 0}));
  EXPECT_EQ(plugged.board->register_value(0xB80108 + 4, 2), 80u);
  EXPECT_EQ(plugged.board->register_value(0xB80188 + 4, 2), 424u);
  EXPECT_EQ(plugged.board->register_value(0xB80288 + 54, 2), 0x03FFu);
}

}  // namespace
}  // namespace sim
