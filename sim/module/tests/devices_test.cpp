/*
 * Tests the devices behind the bridge directly, without a module around them: the EEPROM, the
 * sensor and the plain recording device. Calls pass an address, its width in bytes and a buffer,
 * and the result holds a status and, for some refusals, an anomaly. The sensor must be enabled
 * before it answers, which its fixture does for each test.
 */
#include <gtest/gtest.h>

#include "sim/eeprom.h"
#include "sim/plain_device.h"
#include "sim/sensor.h"

namespace sim {
namespace {

// Gives a braced list a type. The expectation macros cannot deduce one from bare braces, and the
// preprocessor would split the list at its commas.
std::vector<std::uint8_t> bytes_of(std::initializer_list<std::uint8_t> list) { return list; }

TEST(eeprom_chip, reads_inside_the_chip_and_refuses_past_its_end) {
  std::vector<std::uint8_t> contents(10, 0x5A);
  eeprom chip(contents);
  struct read_case {
    std::uint32_t address;
    std::size_t length;
    std::uint32_t status;
  };
  // 3840 + 256 ends exactly at 4096 and passes, while 4095 + 2 goes one byte past it. 257 bytes
  // would fit the chip but exceed the transfer limit. 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a
  // bounds check on a 32-bit sum would let it through.
  for (const auto& c : {read_case{0, 1, status_ok}, read_case{0, 256, status_ok}, read_case{3840, 256, status_ok},
                        read_case{4095, 1, status_ok}, read_case{4095, 2, status_nack},
                        read_case{4096, 1, status_nack}, read_case{0, 257, status_nack},
                        read_case{0xFFFFFFFF, 2, status_nack}}) {
    std::vector<std::uint8_t> out(c.length);
    EXPECT_EQ(chip.read(c.address, 2, out).status, c.status) << c.address << "+" << c.length;
  }
  // Twelve bytes reach two past the ten-byte image, so the read crosses from contents to blank
  // cells.
  std::vector<std::uint8_t> out(12);
  chip.read(0, 2, out);
  EXPECT_EQ(out[9], 0x5A);
  EXPECT_EQ(out[10], 0xFF) << "blank beyond the image";
}

// Both refusals carry their own anomaly, so a journal can tell them from a plain missing
// acknowledge.
TEST(eeprom_chip, refuses_writes_and_other_address_widths_as_anomalies) {
  eeprom chip({});
  const auto written = chip.write(0, 2, bytes_of({1}));
  EXPECT_EQ(written.status, status_nack);
  EXPECT_EQ(written.anomaly, anomaly_kind::eeprom_write);
  std::vector<std::uint8_t> out(2);
  const auto read = chip.read(0, 1, out);
  EXPECT_EQ(read.status, status_nack);
  EXPECT_EQ(read.anomaly, anomaly_kind::address_width);
}

class sensor_test : public ::testing::Test {
 protected:
  // Register 0x40 resets to 0x120; register 0x80 is scripted to give 0 twice and then 1 from there
  // on.
  sensor s{sensor_description{{{0x40, 0x00000120}}, {{0x80, scripted_register{{0, 0}, 1}}}, {}, std::nullopt, {}}};
  void SetUp() override { s.set_enabled(true); }
  std::vector<std::uint8_t> read(std::uint32_t address, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    EXPECT_EQ(s.read(address, 2, out).status, status_ok);
    return out;
  }
};

TEST_F(sensor_test, registers_are_big_endian_over_four_bytes) {
  EXPECT_EQ(read(0x40, 4), bytes_of({0x00, 0x00, 0x01, 0x20})) << "reset value";
  ASSERT_EQ(s.write(0x44, 2, bytes_of({0xDE, 0xAD, 0xBE, 0xEF})).status, status_ok);
  EXPECT_EQ(s.register_value(0x44), 0xDEADBEEFu);
  // Bits 8 to 15 of 0xDEADBEEF are the third byte in address order, 0xBE.
  EXPECT_EQ(s.field(0x44, 8, 15), 0xBEu);
  // Address 0x45 is the second byte of register 0x44, so 0xAD becomes 0x11 and its neighbours
  // stay.
  ASSERT_EQ(s.write(0x45, 2, bytes_of({0x11})).status, status_ok) << "a 1-byte handoff write";
  EXPECT_EQ(s.register_value(0x44), 0xDE11BEEFu);
  EXPECT_EQ(read(0x40, 8), bytes_of({0x00, 0x00, 0x01, 0x20, 0xDE, 0x11, 0xBE, 0xEF})) << "a block read";
}

TEST_F(sensor_test, scripted_register_gives_its_values_then_the_final_one) {
  EXPECT_EQ(read(0x80, 4), bytes_of({0, 0, 0, 0}));
  EXPECT_EQ(read(0x80, 4), bytes_of({0, 0, 0, 0}));
  EXPECT_EQ(read(0x80, 4), bytes_of({0, 0, 0, 1}));
  EXPECT_EQ(read(0x80, 4), bytes_of({0, 0, 0, 1}));
  // A new script replaces the old one, even one already at its final value.
  s.script(0x80, {{7}, 9});
  // Eight bytes from 0x7C cover two registers: the unwritten 0x7C and the scripted 0x80, whose 7
  // is used up by this read.
  EXPECT_EQ(read(0x7C, 8), bytes_of({0, 0, 0, 0, 0, 0, 0, 7})) << "a block covering the register consumes too";
  EXPECT_EQ(read(0x80, 4), bytes_of({0, 0, 0, 9}));
}

TEST_F(sensor_test, disabling_restores_reset_values_and_restarts_scripts) {
  s.write(0x40, 2, bytes_of({9, 9, 9, 9}));
  // Two reads use up both zeros, so without a restart the read at the end would give 1.
  read(0x80, 4);
  read(0x80, 4);
  s.set_enabled(false);
  EXPECT_FALSE(s.acknowledges());
  s.set_enabled(true);
  EXPECT_EQ(s.register_value(0x40), 0x120u);
  EXPECT_EQ(read(0x80, 4), bytes_of({0, 0, 0, 0}));
}

TEST_F(sensor_test, refuses_transfer_sizes_outside_1_to_256_and_other_widths) {
  std::vector<std::uint8_t> none;
  std::vector<std::uint8_t> too_many(257);
  EXPECT_EQ(s.read(0, 2, none).status, status_nack);
  EXPECT_EQ(s.write(0, 2, too_many).status, status_nack);
  EXPECT_EQ(s.write(0, 4, bytes_of({1})).anomaly, anomaly_kind::address_width);
  // A field whose lowest bit, 8, lies above its highest, 7, is refused by an exception and not by
  // a status.
  EXPECT_THROW(s.field(0, 8, 7), std::invalid_argument);
}

TEST(plain_i2c_device, records_writes_at_any_width_and_reads_back_the_last) {
  plain_device d;
  ASSERT_EQ(d.write(0x10, 1, bytes_of({1, 2})).status, status_ok);
  ASSERT_EQ(d.write(0x11, 4, bytes_of({7})).status, status_ok);
  std::vector<std::uint8_t> out(2);
  ASSERT_EQ(d.read(0x10, 2, out).status, status_ok);
  // Bytes are kept by address whatever width the write used: the second write replaced the 2 at
  // 0x11, and a third width reads both back.
  EXPECT_EQ(out, bytes_of({1, 7}));
  const auto writes = d.writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].address, 0x11u);
  EXPECT_EQ(writes[1].width, 4u);
}

}  // namespace
}  // namespace sim
