/*
 * Checks the bridge of a simulated module through host reads and writes: its own register file,
 * the two windows onto the I2C buses, the power bits that gate them, and the journal. Window tests
 * first power the module and select a slave, because a window access goes to whichever slave is
 * selected on that bus at that moment. The journal then shows what the module saw, including
 * refused transfers and anomalies.
 */
#include <gtest/gtest.h>

#include "host.h"

namespace sim {
namespace {

using testing::make_module;
using testing::power_up;
using testing::read_bytes;
using testing::select;
using testing::write_bytes;
using testing::write_u32;

// gtest builds the fixture anew for each test, so registers, selections and journal do not carry
// over.
class bridge_test : public ::testing::Test {
 protected:
  std::shared_ptr<module> m = make_module("tq720a", "tq720a_dual");
};

// The bridge's own registers are little-endian, unlike the sensor registers behind the windows,
// where the first byte written is the top one.
TEST_F(bridge_test, register_file_reads_back_little_endian_and_resets_to_zero) {
  EXPECT_EQ(read_bytes(*m, 0x00040000, 4).bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  ASSERT_EQ(write_u32(*m, 0x00040000, 0x11223344), status_ok);
  EXPECT_EQ(read_bytes(*m, 0x00040000, 4).bytes, (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(m->bridge_register(0x00040000), 0x11223344u);
}

TEST_F(bridge_test, bus0_window_reaches_the_slave_selected_on_bus0_only) {
  power_up(*m);
  select(*m, 0, 0x51);
  // Bus 1 gets the other EEPROM on purpose: if the window followed the wrong selection, the bytes
  // would read "LS" instead of "SN".
  select(*m, 1, 0x50);
  // The serials differ at byte 12: "TQ720A-SN-0002" (0x51) and "TQ720A-LS-0002" (0x50).
  const auto answer = read_bytes(*m, bridge::window_bus0 + 12, 2);
  ASSERT_EQ(answer.status, status_ok);
  // Seven characters stand before "SN" in the serial, so finding it at offset 12 means the serial
  // starts at byte 5.
  EXPECT_EQ(answer.bytes, (std::vector<std::uint8_t>{'S', 'N'}));

  select(*m, 0, 0x50);
  EXPECT_EQ(read_bytes(*m, bridge::window_bus0 + 12, 2).bytes, (std::vector<std::uint8_t>{'L', 'S'}));
  EXPECT_TRUE(m->journal().clean());
}

TEST_F(bridge_test, bus1_window_writes_reach_bus1_slave_and_refuses_reads) {
  power_up(*m);
  // Bus 0 points at an EEPROM, so the sensor can receive the write only by way of bus 1.
  select(*m, 0, 0x50);
  select(*m, 1, m->sensor_slave());
  EXPECT_EQ(write_bytes(*m, bridge::window_bus1 + 0x100, {0xAB, 0xCD, 0xEF, 0x01}), status_ok);
  // The sensor takes the bytes in big-endian order: 0xAB, sent first, is the top byte.
  EXPECT_EQ(m->sensor_register(0x100), 0xABCDEF01u);

  EXPECT_EQ(read_bytes(*m, bridge::window_bus1 + 0x100, 4).status, status_nack);
  EXPECT_EQ(m->journal().count(anomaly_kind::bus1_read), 1u);

  const auto transfers = m->journal().transfers();
  // The refused read is journaled as well and is the last entry, so the write is the one before
  // it.
  const auto& write = transfers[transfers.size() - 2];
  EXPECT_EQ(write.bus, 1);
  EXPECT_EQ(write.selected_slave, m->sensor_slave());
  EXPECT_EQ(write.mode_bits, 2u);
  EXPECT_EQ(write.bytes, (std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF, 0x01}));
}

TEST_F(bridge_test, absent_slave_does_not_acknowledge) {
  power_up(*m);
  select(*m, 0, 0x33);
  EXPECT_EQ(read_bytes(*m, bridge::window_bus0, 1).status, status_nack);
  EXPECT_EQ(m->journal().count(anomaly_kind::absent_slave), 1u);
}

TEST_F(bridge_test, i2c_side_is_power_gated_until_bits_10_and_11) {
  select(*m, 0, 0x50);
  // Bit 10 alone must not open the I2C side.
  write_u32(*m, bridge::power_register, 1u << 10);
  EXPECT_EQ(read_bytes(*m, bridge::window_bus0, 2).status, status_nack);
  EXPECT_EQ(m->journal().count(anomaly_kind::power_gated_access), 1u);
  write_u32(*m, bridge::power_register, (1u << 10) | (1u << 11));
  // The slave was selected while the power was still off and is not selected again, so this also
  // shows that the selection survives the gating.
  EXPECT_EQ(read_bytes(*m, bridge::window_bus0, 2).bytes, (std::vector<std::uint8_t>{'R', 'B'}));
}

TEST_F(bridge_test, power_gating_can_be_switched_off) {
  m->set_power_gating(false);
  select(*m, 0, 0x50);
  EXPECT_EQ(read_bytes(*m, bridge::window_bus0, 2).status, status_ok);
}

TEST_F(bridge_test, sensor_answers_only_with_both_enable_bits_and_resets_when_either_clears) {
  const auto slave = m->sensor_slave();
  // Bits 10 and 11 open the I2C side and bit 2 is the sensor's first enable bit. The second one,
  // bit 1 of power register 2, is left clear.
  write_u32(*m, bridge::power_register, (1u << 10) | (1u << 11) | (1u << 2));
  select(*m, 0, slave);
  EXPECT_EQ(write_bytes(*m, bridge::window_bus0 + 0x20, {1, 2, 3, 4}), status_nack) << "power register 2 bit 1 clear";

  // Each round clears one enable bit and leaves the other set: the first writes the power register
  // without bit 2, the second writes zero to power register 2. Bits 10 and 11 stay set in both, so
  // the refused read comes from the sensor and not from the gating.
  for (const auto& [reg, bits] : {std::pair{bridge::power_register, (1u << 10) | (1u << 11)},
                                 std::pair{bridge::power_register_2, 0u}}) {
    power_up(*m);
    ASSERT_TRUE(m->sensor_enabled());
    ASSERT_EQ(write_bytes(*m, bridge::window_bus0 + 0x20, {1, 2, 3, 4}), status_ok);
    ASSERT_EQ(m->sensor_register(0x20), 0x01020304u);
    write_u32(*m, reg, bits);
    EXPECT_FALSE(m->sensor_enabled());
    EXPECT_EQ(read_bytes(*m, bridge::window_bus0 + 0x20, 4).status, status_nack);
    // Powering up again shows that the old value was lost, not merely out of reach while the
    // sensor was off.
    power_up(*m);
    EXPECT_EQ(m->sensor_register(0x20), 0u) << "back to its reset value";
  }
}

TEST_F(bridge_test, host_fields_other_than_0x1e_and_channel_0_are_journaled) {
  std::array<std::uint8_t, 4> out{};
  // Each of the two reads has one foreign field, the slave address here and the channel in the
  // next, so each anomaly is counted once.
  m->read(0x1F, 0x00040000, 0, out);
  m->read(bridge::host_slave_address, 0x00040000, 1, out);
  EXPECT_EQ(m->journal().count(anomaly_kind::foreign_slave_address), 1u);
  EXPECT_EQ(m->journal().count(anomaly_kind::foreign_channel), 1u);
}

TEST_F(bridge_test, journal_holds_every_transfer_in_order_and_clears) {
  write_u32(*m, 0x100, 7);
  read_bytes(*m, 0x100, 4);
  const auto transfers = m->journal().transfers();
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[0].command, command::write);
  EXPECT_EQ(transfers[1].command, command::read);
  // 0x100 is a register of the bridge itself, so the transfer belongs to no bus.
  EXPECT_FALSE(transfers[1].bus.has_value());
  EXPECT_EQ(transfers[1].bytes, (std::vector<std::uint8_t>{7, 0, 0, 0}));
  m->journal().clear();
  EXPECT_TRUE(m->journal().transfers().empty());
}

// A module streamed or restarted for hours keeps a bounded journal.
TEST_F(bridge_test, journal_keeps_the_latest_transfers_and_anomalies) {
  power_up(*m);
  select(*m, 1, m->sensor_slave());
  // Drops the entries of powering up and selecting, which makes the next write the oldest one.
  m->journal().clear();
  write_u32(*m, 0x100, 7);
  // One write and kept_entries reads exceed the limit by one, so just the write falls out. Each
  // read is refused on bus 1 and so leaves an anomaly as well.
  for (std::size_t i = 0; i < journal::kept_entries; ++i) read_bytes(*m, bridge::window_bus1 + 0x100, 4);

  // The count goes on past the limit, while the stored transfers do not.
  EXPECT_EQ(m->journal().transfer_count(), journal::kept_entries + 1);
  const auto transfers = m->journal().transfers();
  ASSERT_EQ(transfers.size(), journal::kept_entries);
  EXPECT_TRUE(m->journal().writes_to(0x100).empty()) << "the oldest transfer went first";
  EXPECT_EQ(transfers.front().command, command::read);
  EXPECT_EQ(m->journal().count(anomaly_kind::bus1_read), journal::kept_entries);

  // One refused read more would make kept_entries + 1 anomalies, which shows that they are bounded
  // too.
  read_bytes(*m, bridge::window_bus1 + 0x100, 4);
  EXPECT_EQ(m->journal().transfers().size(), journal::kept_entries);
  EXPECT_EQ(m->journal().count(anomaly_kind::bus1_read), journal::kept_entries);
}

}  // namespace
}  // namespace sim
