/*
 * Drives a simulated LYNX board with raw command packets and checks the status, detail and result
 * bytes of its replies, below any driver. Each test plugs a board in firmware mode and talks to it
 * through the fixture's handle, while faults, versions and registers are set or inspected directly
 * on the board object. The selected target stays in force from one packet to the next, so what a
 * read or write answers depends on the packets sent before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lynx_fixture.h"

namespace sim {
namespace {

using testing::lynx_test;
using testing::packet;
using testing::read16;
using testing::select_fpga;
using testing::select_sensor;
using testing::write16;
using tq::usb::transfer_status;

// Status, detail and result bytes of a reply.
std::array<std::uint8_t, 3> outcome(const testing::reply& r) { return {r[3], r[4], r[5]}; }

TEST_F(lynx_test, each_command_packet_gets_its_reply) {
  auto lynx = plug(in_firmware());
  lynx.board->set_sensor_register(0x3000, 0x77);
  struct step {
    std::vector<std::uint8_t> packet;
    std::array<std::uint8_t, 3> expected;
  };
  // All steps run on one board, in this order. The same read of 0x1000 gives detail 0x11 before
  // select_fpga, 0x21 after it, and 0x11 again once the sensor is selected, so moving a step
  // changes what later ones expect.
  const std::vector<step> steps{
      {packet({3, 0, 0x00}), {0, 0, 0x12}},            // firmware version
      {read16(0, 0x20, 0x1000), {2, 0x11, 0}},         // nothing selected yet
      {select_fpga(), {0, 0, 0}},                      //
      {read16(0, 0x20, 0x1000), {0, 0, 0x21}},         // the FPGA version register
      {write16(0, 0x20, 0x0123, 0x5A), {0, 0, 0x5A}},  // a write echoes its data
      {read16(0, 0x20, 0x0123), {0, 0, 0x5A}},         //
      {read16(3, 0x1A, 0x3000), {2, 0x11, 0}},         // the sensor is not selected
      {select_sensor(1), {0, 0, 0}},                   //
      {read16(3, 0x1A, 0x3000), {0, 0, 0x77}},         //
      {read16(3, 0x1B, 0x3000), {2, 0x11, 0}},         // no such slave
      {read16(0, 0x20, 0x1000), {2, 0x11, 0}},         // the FPGA is not selected
      {select_sensor(0), {2, 0x13, 0}},                // the LYNX100's target byte
      {packet({0x0A, 0, 0x31, 1, 0, 0, 0, 1, 0, 0}), {2, 0x13, 0}},
      {packet({7, 0, 0x20, 1, 0x30, 0, 1}), {0, 0, 0}},  // the FPGA moves to 0x30
      {select_fpga(), {0, 0, 0}},                        //
      {read16(0, 0x20, 0x1000), {2, 0x11, 0}},           //
      {read16(0, 0x30, 0x1000), {0, 0, 0x21}},           //
      {packet({3, 0, 0x42}), {2, 0x01, 0}},              // unknown command
  };
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(outcome(lynx.command(steps[i].packet)), steps[i].expected) << i;
  EXPECT_EQ(lynx.board->fpga_register(0x0123), 0x5A);
  EXPECT_EQ(lynx.board->fpga_slave(), 0x30);
}

TEST_F(lynx_test, transfers_to_an_unselected_target_are_journaled_as_anomalies) {
  auto lynx = plug(in_firmware(lynx100_model));
  // Target byte 0 selects the sensor on this model; the default model in the test above refuses it
  // with 0x13.
  lynx.command(select_sensor(0));
  EXPECT_EQ(lynx.command(write16(3, 0x1A, 0x0010, 0x44))[3], 0);
  EXPECT_EQ(lynx.board->sensor_register(0x0010), 0x44);
  EXPECT_EQ(bus().journal().count(tq::usb::journal_kind::anomaly, lynx.path), 0u);
  // The sensor is still selected here, so the FPGA write is refused with detail 0x11.
  EXPECT_EQ(lynx.command(write16(0, 0x20, 0x0010, 0x44))[4], 0x11);
  const auto anomalies = bus().journal().of_kind(tq::usb::journal_kind::anomaly, lynx.path);
  ASSERT_EQ(anomalies.size(), 1u);
  EXPECT_EQ(anomalies[0].text, "I2C on bus 0 to slave 0x20 without its target selected");
  const auto i2c = bus().journal().of_kind(tq::usb::journal_kind::i2c, lynx.path);
  // The refused transfer is journaled as I2C too, with result 1, besides its anomaly entry.
  ASSERT_EQ(i2c.size(), 2u);
  EXPECT_EQ(i2c[0].i2c_result, 0u);
  EXPECT_EQ(i2c[1].i2c_result, 1u);
}

// Replies queue one per packet; with none queued a read of 0x84 times out.
TEST_F(lynx_test, replies_queue_in_order_and_a_read_with_none_times_out) {
  auto lynx = plug(in_firmware());
  lynx.board->set_firmware_version(0x34);
  // send leaves the reply unread, so both replies are waiting before the first read.
  ASSERT_EQ(lynx.send(packet({3, 0, 0x00})), transfer_status::ok);
  ASSERT_EQ(lynx.send(packet({3, 0, 0x42})), transfer_status::ok);
  testing::reply first{};
  testing::reply second{};
  ASSERT_EQ(lynx.read(lynx_reply_in, first).status, transfer_status::ok);
  ASSERT_EQ(lynx.read(lynx_reply_in, second).status, transfer_status::ok);
  EXPECT_EQ(outcome(first), (std::array<std::uint8_t, 3>{0, 0, 0x34}));
  EXPECT_EQ(outcome(second), (std::array<std::uint8_t, 3>{2, 1, 0}));
  EXPECT_EQ(lynx.read(lynx_reply_in, first, testing::short_timeout).status, transfer_status::timeout);
}

TEST_F(lynx_test, injected_status_failures_hit_their_command_and_count) {
  auto lynx = plug(in_firmware());
  // The count of 2 uses this fault up after two packets, so the third succeeds. The fault on 0x31
  // has no count and still hits after three packets, until clear_faults.
  lynx.board->fail_command(0x00, 0x55, 2);
  lynx.board->fail_command(0x31, 0x66);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(outcome(lynx.command(packet({3, 0, 0x00}))), (std::array<std::uint8_t, 3>{2, 0x55, 0}));
  EXPECT_EQ(lynx.command(packet({3, 0, 0x00}))[3], 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lynx.command(select_fpga())[4], 0x66);
  lynx.board->clear_faults();
  EXPECT_EQ(lynx.command(select_fpga())[3], 0);
}

}  // namespace
}  // namespace sim
