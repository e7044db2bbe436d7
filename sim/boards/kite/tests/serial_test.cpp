/*
 * Drives the serial side of a simulated KITE board: its sensor registers, its EEPROM and the
 * faults it can answer with. Tests write through one route and look at the result through another,
 * either the board's own accessors or a USB read, so an error in a route cannot hide behind
 * itself. Records for the serial bridge have to be sent while the extension FPGA is selected,
 * which send_at_extension takes care of. Pass-through transfers take two stages, an OUT request
 * carrying the bytes and an IN request fetching the response code and any data read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kite_fixture.h"

namespace sim {
namespace {

using testing::kite_test;
using testing::plugged_kite;

class kite_serial_test : public kite_test {};

// Reverses the bit order by moving bit i to bit 7 - i: 0x30 becomes 0x0C and 0x08 becomes 0x10.
// Applying it twice gives the original byte.
std::uint8_t rev(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

// Serial-bridge records for n bytes: three a record, control n, the last
// with bit 7.
std::vector<kite_record> bridge_records(std::uint8_t command, const std::vector<std::uint8_t>& bytes) {
  // Each record repeats the total count, not its own share: four bytes make a record with 0x04 and
  // three bytes, then one with 0x84 and the last byte. Bit 7 is the end flag, so the total must
  // stay below 128. Unused places stay zero, and an empty input gives no records at all.
  std::vector<kite_record> records;
  const auto n = static_cast<std::uint8_t>(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    kite_record r{command, {static_cast<std::uint8_t>(i + 3 >= bytes.size() ? n | 0x80 : n)}};
    for (std::size_t k = 0; k < 3 && i + k < bytes.size(); ++k) r.p[k + 1] = bytes[i + k];
    records.push_back(r);
  }
  return records;
}

void send_at_extension(plugged_kite& kite, const std::vector<kite_record>& records) {
  // Address 0x11 reaches the bridge, and the closing record goes back to address 0 so that later
  // requests find the base FPGA again.
  kite.send({0x38, {0x11}});
  for (const auto& r : records) kite.send(r);
  kite.send({0x38, {0}});
}

// The sensor's register file through the four ways to it: the USB I2C
// requests (16- and 8-bit registers), three-wire records, the serial bridge
// (I2C and SPI forms) and the 0xFA pass-through; each written one way and
// read back from the file.
TEST_F(kite_serial_test, sensor_register_file_through_every_path) {
  struct path_case {
    const char* name;
    std::function<void(plugged_kite&)> write;
    std::uint16_t address;
    std::vector<std::uint8_t> expected;
  };
  // The two USB requests pack their fields differently. 0xF7 has the slave and the data in value
  // (0x20, 0x5A) and the register in index; 0xFB has the slave and the register in value (0x20,
  // 0x12) and the data in the high byte of index.
  const std::vector<path_case> cases{
      {"I2C 16-bit register", [](plugged_kite& k) { k.in(0xF7, 0x2000 | 0x5A, 0x3007); }, 0x3007, {0x5A}},
      {"I2C 8-bit register", [](plugged_kite& k) { k.in(0xFB, 0x2012, 0x3400); }, 0x0012, {0x34}},
      {"three-wire, bits reversed",
       [](plugged_kite& k) {
         // The 16-bit register 0x3008 travels as two bytes, 0x30 and 0x08, with the data third,
         // each with its bits reversed.
         k.send({0x65, {rev(0x30), rev(0x08), rev(0xA5), rev(0x00)}});
       },
       0x3008,
       {0xA5}},
      {"bridge I2C, 16-bit register",
       [](plugged_kite& k) {
         // The four bytes are slave 0x20, register 0x30 0x09 and data 0x77. Three fit into the
         // first record, so the data follows in a second one whose 0x84 is the count 4 with the
         // end flag.
         send_at_extension(k, {{0x66, {0x04, 0x20, 0x30, 0x09}}, {0x66, {0x84, 0x77}}});
       },
       0x3009,
       {0x77}},
      {"bridge I2C, 8-bit register",
       [](plugged_kite& k) {
         // An 8-bit register takes one byte less: slave, register and data make three, so a single
         // record with 0x83 is enough.
         send_at_extension(k, {{0x66, {0x83, 0x20, 0x15, 0x99}}});
       },
       0x0015,
       {0x99}},
      {"bridge SPI, 16-bit register",
       [](plugged_kite& k) {
         // The SPI form has no slave byte. Count 3 is a 16-bit register and its data; the cases
         // below use count 2 for an 8-bit register and count 4 when a chip id leads.
         send_at_extension(k, {{0x67, {0x83, 0x30, 0x0A, 0x42}}});
       },
       0x300A,
       {0x42}},
      {"bridge SPI, 8-bit register",
       [](plugged_kite& k) {
         send_at_extension(k, {{0x67, {0x82, 0x16, 0x43}}});
       },
       0x0016,
       {0x43}},
      {"bridge SPI with chip id",
       [](plugged_kite& k) {
         send_at_extension(k, {{0x67, {0x04, 0x05, 0x30, 0x0B}}, {0x67, {0x84, 0x44}}});
       },
       0x300B,
       {0x44}},
      {"bridge I2C burst of 63 bytes",
       [](plugged_kite& k) {
         // Slave, two register bytes and 60 data bytes make 63, hence 21 records of three, and the
         // last control byte is 63 | 0x80 = 0xBF. Data byte i lands in register 0x1000 + i.
         std::vector<std::uint8_t> bytes{0x20, 0x10, 0x00};
         for (std::uint8_t i = 0; i < 60; ++i) bytes.push_back(i);
         const auto records = bridge_records(0x66, bytes);
         EXPECT_EQ(records.size(), 21u);
         EXPECT_EQ(records.back().p[0], 0xBF);
         send_at_extension(k, records);
       },
       0x1000,
       {0, 1, 2, 58, 59}},
      {"pass-through I2C write",
       [](plugged_kite& k) {
         // Byte 0 is the slave and the payload starts at byte 4. The index passed to the request
         // counts the payload: two register bytes and two data bytes make 4.
         std::vector<std::uint8_t> stage(64, 0);
         stage[0] = 0x20;
         stage[4] = 0x30;
         stage[5] = 0x20;
         stage[6] = 0xB1;
         stage[7] = 0xB2;
         EXPECT_EQ(k.out(0xFA, 0xC800, 4, stage), tq::usb::transfer_status::ok);
       },
       0x3020,
       {0xB1, 0xB2}},
      {"pass-through SPI write",
       [](plugged_kite& k) {
         std::vector<std::uint8_t> stage(64, 0);
         stage[4] = 0x30;
         stage[5] = 0x30;
         stage[6] = 0xC1;
         EXPECT_EQ(k.out(0xFA, 0xC801, 3, stage), tq::usb::transfer_status::ok);
         // The IN request is the second stage and its first byte is the response code, 0 for
         // success.
         EXPECT_EQ(k.in(0xFA, 0xC801, 0)[0], 0);
       },
       0x3030,
       {0xC1}},
  };
  for (const auto& c : cases) {
    // A new board for each case, so a value written through one path cannot satisfy the check of
    // another.
    auto kite = plug();
    c.write(kite);
    std::vector<std::uint8_t> file;
    // Five expected bytes mean the burst: its start and end are sampled at these offsets in place
    // of all 60 registers. A new case with five expected bytes would be sampled the same way;
    // other lengths are read consecutively.
    if (c.expected.size() == 5) {
      for (const std::uint16_t offset : {0, 1, 2, 58, 59}) {
        file.push_back(kite.board->sensor_register(static_cast<std::uint16_t>(c.address + offset)));
      }
    } else {
      for (std::size_t i = 0; i < c.expected.size(); ++i) {
        file.push_back(kite.board->sensor_register(static_cast<std::uint16_t>(c.address + i)));
      }
    }
    EXPECT_EQ(file, c.expected) << c.name;
    EXPECT_EQ(bus().journal().count(tq::usb::journal_kind::anomaly), 0u) << c.name;
    bus().unplug_all();
  }
}

// Reads of what the test put into the file, each way that reads.
TEST_F(kite_serial_test, sensor_reads_answer_the_file) {
  auto kite = plug();
  kite.board->set_sensor_register(0x3007, 0x5A);
  kite.board->set_sensor_register(0x0012, 0x34);
  kite.board->set_sensor_register(0x3008, 0xA5);
  // Byte 0 of the reply is the data and byte 1 the I2C status, 0 when the slave answered.
  const auto r16 = kite.in(0xF8, 0x2000, 0x3007);
  EXPECT_EQ((std::vector<std::uint8_t>{r16[0], r16[1]}), (std::vector<std::uint8_t>{0x5A, 0}));
  const auto r8 = kite.in(0xFC, 0x2012, 0);
  EXPECT_EQ((std::vector<std::uint8_t>{r8[0], r8[1]}), (std::vector<std::uint8_t>{0x34, 0}));

  // Three-wire read: the category with the read bit latches the register
  // for command 0x6B, which answers it as is.
  kite.send({0x65, {rev(0x30 | 0x80), rev(0x08), 0, 0}});
  EXPECT_EQ(kite.fetch(0x6B), (std::array<std::uint8_t, 5>{0xA5, 0, 0, 0, 0}));
  // The read bit can be changed: with 0x40 the category goes out as 0x70 before reversal and still
  // selects 0x3007, which holds 0x5A.
  kite.board->set_three_wire_read_bit(0x40);
  kite.send({0x65, {rev(0x30 | 0x40), rev(0x07), 0, 0}});
  EXPECT_EQ(kite.fetch(0x6B)[0], 0x5A);

  // Pass-through write of the register address, then a read of three.
  std::vector<std::uint8_t> stage(64, 0);
  stage[0] = 0x20;
  stage[4] = 0x30;
  stage[5] = 0x06;
  // The low byte of index is the number of bytes to write, here the register address, and the high
  // byte the number to read: 2 | 3 << 8 = 0x0302.
  EXPECT_EQ(kite.out(0xFA, 0xC800, 2 | 3 << 8, stage), tq::usb::transfer_status::ok);
  const auto reply = kite.in(0xFA, 0xC800, 3 << 8);
  // The reply has the response code at byte 0, the count read at byte 3 and the data from byte 4:
  // registers 0x3006 (unset, so 0), 0x3007 and 0x3008.
  EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 7),
            (std::vector<std::uint8_t>{0, 0, 0, 3, 0x00, 0x5A, 0xA5}));

  // I2C transactions are in the bus journal.
  const auto i2c = bus().journal().of_kind(tq::usb::journal_kind::i2c, kite.path);
  ASSERT_FALSE(i2c.empty());
  // The first entry is the 0xF8 read above; the values set directly on the board have put nothing
  // ahead of it.
  EXPECT_TRUE(i2c.front().i2c_read);
  EXPECT_EQ(i2c.front().slave, 0x20);
  EXPECT_EQ(i2c.front().address, 0x3007u);
}

// A KITE-F1 has the sensor at 0x72 behind each DVI channel.
TEST_F(kite_serial_test, kite_f1_sensor_per_dvi_channel) {
  kite_board_options f1;
  f1.kind = kite_kind::f1;
  auto kite = plug(f1);
  EXPECT_EQ(kite.board->sensor_slave(), 0x72);
  // Record 0x3D selects the channel from zero while the accessor counts from one. All four writes
  // use the same slave and register, so distinct values, such as 0x12 for channel 3, prove that
  // the channels keep separate files.
  for (std::uint8_t g = 0; g < 4; ++g) {
    kite.send({0x3D, {g}});
    kite.in(0xF7, static_cast<std::uint16_t>(0x7200 | (0x10 + g)), 0x0100);
  }
  for (std::uint8_t channel = 1; channel <= 4; ++channel) {
    EXPECT_EQ(kite.board->sensor_register(0x0100, channel), 0x10 + channel - 1);
  }
  EXPECT_EQ(kite.in(0xF8, 0x2000, 0x0100)[1], 0x11) << "no sensor at 0x20";
}

TEST_F(kite_serial_test, eeprom_layouts) {
  struct layout_case {
    kite_adjust_layout layout;
    std::uint16_t address;
    std::vector<std::uint8_t> expected;  // first eight bytes at the address
  };
  // Each layout is checked at its own address and at the other's, where an erased EEPROM reads
  // 0xFF.
  const std::vector<layout_case> cases{
      {kite_adjust_layout::layout2, 0x3F80, {'K', 'I', 'T', '2', 4, 5, 6, 7}},
      {kite_adjust_layout::layout2, 0x1F80, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {kite_adjust_layout::layout1, 0x1F80, {'K', 'I', 'T', '1', 4, 5, 6, 7}},
      {kite_adjust_layout::layout1, 0x3F80, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {kite_adjust_layout::none, 0x3F80, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    kite_board_options options;
    options.adjust_layout = c.layout;
    auto kite = plug(options);
    std::vector<std::uint8_t> read;
    for (std::uint16_t i = 0; i < 8; ++i) {
      const auto reply = kite.in(0xF8, 0xA200, static_cast<std::uint16_t>(c.address + i));
      EXPECT_EQ(reply[1], 0);
      read.push_back(reply[0]);
    }
    EXPECT_EQ(read, c.expected) << int(c.layout) << " at " << c.address;
    EXPECT_EQ(kite.board->eeprom(c.address, 8), c.expected);
    bus().unplug_all();
  }
  auto kite = plug();
  // The adjustment block is 112 bytes long: offset 111 still holds its own index, and offset 112
  // is erased.
  EXPECT_EQ(kite.board->eeprom(0x3F80 + 111, 1), std::vector<std::uint8_t>{111});
  EXPECT_EQ(kite.board->eeprom(0x3F80 + 112, 1), std::vector<std::uint8_t>{0xFF});
  kite.in(0xF7, 0xA2AB, 0x0010);
  EXPECT_EQ(kite.board->eeprom(0x0010, 1), std::vector<std::uint8_t>{0xAB});
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  // The read below asks for 0x6001, and 0x6001 & 0x3FFF = 0x2001, the second of these bytes.
  kite.board->set_eeprom(0x2000, bytes);
  // 16 KiB: the address bits above it are ignored.
  EXPECT_EQ(kite.in(0xF8, 0xA200, 0x6001)[0], 2);
}

// I2C errors answer 0x11 in the byte the transport checks; the pass-through
// answers its response code.
TEST_F(kite_serial_test, serial_faults) {
  auto kite = plug();
  // With a register given, the fault hits that register alone; without one, as for 0xA2, it hits
  // the whole slave.
  kite.board->fail_i2c(0x20, 0x3007);
  kite.board->fail_i2c(0xA2);
  struct fault_case {
    const char* name;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::size_t status_byte;
    std::uint8_t expected;
  };
  // Reads report their status in byte 1, behind the data, and writes in byte 0.
  const std::vector<fault_case> cases{
      {"read of the failing register", 0xF8, 0x2000, 0x3007, 1, 0x11},
      {"write of the failing register", 0xF7, 0x2001, 0x3007, 0, 0x11},
      {"another register", 0xF8, 0x2000, 0x3008, 1, 0},
      {"every register of a failing slave", 0xFC, 0xA210, 0, 1, 0x11},
      {"an absent slave, read", 0xFC, 0x5010, 0, 1, 0x11},
      {"an absent slave, write", 0xFB, 0x5010, 0x0100, 0, 0x11},
  };
  for (const auto& c : cases) EXPECT_EQ(kite.in(c.request, c.value, c.index)[c.status_byte], c.expected) << c.name;

  std::vector<std::uint8_t> stage(64, 0);
  stage[0] = 0x20;
  stage[4] = 0x30;
  stage[5] = 0x08;
  EXPECT_EQ(kite.out(0xFA, 0xC800, 2 | 1 << 8, stage), tq::usb::transfer_status::ok);
  EXPECT_EQ(kite.in(0xFA, 0xC800, 1 << 8)[0], 0);
  // The injected code replaces the 0 that the identical transfer has just answered.
  kite.board->set_pass_through_code(0x05);
  EXPECT_EQ(kite.out(0xFA, 0xC800, 2 | 1 << 8, stage), tq::usb::transfer_status::ok);
  EXPECT_EQ(kite.in(0xFA, 0xC800, 1 << 8)[0], 0x05);
  kite.board->clear_faults();
  // The OUT stage accepts 61 bytes without a stall; the error appears in the response code of the
  // IN stage. That read uses up the pending transfer, so a second one has nothing to answer for
  // and gets 0x11 too.
  EXPECT_EQ(kite.out(0xFA, 0xC800, 61, stage), tq::usb::transfer_status::ok);
  EXPECT_EQ(kite.in(0xFA, 0xC800, 0)[0], 0x11) << "more than 60 bytes";
  EXPECT_EQ(kite.in(0xFA, 0xC800, 0)[0], 0x11) << "stage 2 without stage 1";
  stage[0] = 0x50;
  EXPECT_EQ(kite.out(0xFA, 0xC800, 2 | 1 << 8, stage), tq::usb::transfer_status::ok);
  EXPECT_EQ(kite.in(0xFA, 0xC800, 1 << 8)[0], 0x11) << "absent slave";
}

// Bridge records count their bytes; counts that do not fit are named and
// nothing is written, and the bridge works only at the extension address.
TEST_F(kite_serial_test, bridge_transfers_that_do_not_fit) {
  auto kite = plug();
  kite.send({0x66, {0x84, 0x20, 0x30, 0x09}});                                        // at address 0: no bridge
  // The end flag is set, but one record carries three bytes at most, so the announced 7 cannot
  // have arrived.
  send_at_extension(kite, {{0x66, {0x87, 0x20, 0x30, 0x09}}});                        // count 7 in one record
  // The first record announces four bytes and delivers three; the SPI record arrives before the
  // fourth and the I2C write is dropped.
  send_at_extension(kite, {{0x66, {0x04, 0x20, 0x30, 0x09}}, {0x67, {0x84, 0x01}}});  // cut off by SPI
  EXPECT_EQ(kite.board->sensor_register(0x3009), 0);
  EXPECT_EQ(kite.board->sensor_register(0x0109), 0);
  // The three attempts leave three anomalies in the journal for this board, so a bad transfer is
  // reported and not silently lost.
  EXPECT_EQ(bus().journal().count(tq::usb::journal_kind::anomaly, kite.path), 3u);
}

}  // namespace
}  // namespace sim
