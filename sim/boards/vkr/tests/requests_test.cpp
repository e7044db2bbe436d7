/*
 * Drives the simulated VKR boards mainly through their vendor control requests, numbered 0 to 10,
 * and checks status, byte count and data. All tests but the descriptor one plug a board in, send
 * requests through its opened handle and compare the answers with the board's state or the
 * journal. The I2C requests build on each other: 5 writes and leaves its outcome for 6 to fetch,
 * and 7 sets the address a later 8 reads from. A write that is not acknowledged therefore still
 * completes as ok, while such a read stalls.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "board_fixture.h"

namespace sim {
namespace {

using testing::board_test;
using testing::le;
using tq::usb::transfer_status;

class requests_test : public board_test {};

// The vendor requests as one script, in order, through the bus: status,
// bytes moved and the data each answers.
TEST_F(requests_test, vendor_request_table) {
  // Four different bytes make a wrong byte order visible: the answer must be 04 03 02 01.
  vkr_board_options options;
  options.firmware_version = 0x01020304;
  auto plugged = plug(vkr210_config, options);
  // The tail of 'x' shows whether the board honours the count sent in value: only the 5 bytes of
  // "hello" may come back, the other 251 must read as zero.
  std::vector<std::uint8_t> text(256, 'x');
  std::copy_n("hello", 5, text.begin());
  // The out stage of request 5 is four address bytes plus room for 256 data bytes, hence 260. How
  // many of them to write travels in the setup packet's value.
  std::vector<std::uint8_t> write_stage(260, 0);
  write_stage[1] = 0x05;  // register 0x00050000, most significant byte first
  write_stage[4] = 0xA1;
  write_stage[5] = 0xB2;
  write_stage[6] = 0xC3;  // beyond length 2: not written

  // An empty answer means that only the status is compared, as for the stalls and the out
  // requests.
  struct step {
    const char* name;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::vector<std::uint8_t> data;  // out data, or the size of the in stage
    transfer_status status;
    std::vector<std::uint8_t> answer;  // in data expected
  };
  std::vector<std::uint8_t> text_back(256, 0);
  std::copy_n("hello", 5, text_back.begin());
  // The steps share the board's state, so their order matters. The write puts A1 B2 at 0x00050000,
  // request 7 joins 0x0005 and 0x0000 into that address, and the 3-byte read returns A1 B2 00,
  // whose last byte proves that C3 was dropped. Each request 6 reports the write just before it: 0
  // for acknowledged, 1 for not.
  const std::vector<step> script{
      {"firmware", 2, 0, 0, std::vector<std::uint8_t>(4), transfer_status::ok, le(0x01020304, 4)},
      {"put text, 5 of 256 count", 3, 5, 0, text, transfer_status::ok, {}},
      {"get text, zero-filled", 4, 0, 0, std::vector<std::uint8_t>(256), transfer_status::ok, text_back},
      {"I2C write 2 bytes", 5, 2, 16, write_stage, transfer_status::ok, {}},
      {"write result", 6, 0, 0, std::vector<std::uint8_t>(4), transfer_status::ok, le(0, 4)},
      {"read address", 7, 0x0005, 0x0000, {}, transfer_status::ok, {}},
      {"I2C read 3 bytes", 8, 3, 16, std::vector<std::uint8_t>(256), transfer_status::ok, {0xA1, 0xB2, 0x00}},
      {"I2C write to an absent slave", 5, 2, 0x33, write_stage, transfer_status::ok, {}},
      {"write result: not acknowledged", 6, 0, 0, std::vector<std::uint8_t>(4), transfer_status::ok, le(1, 4)},
      {"I2C read from an absent slave", 8, 3, 0x33, std::vector<std::uint8_t>(256), transfer_status::stall, {}},
      {"board reset", 9, 0x0001, 0x2345, {}, transfer_status::ok, {}},
      {"ping: speed code 0 at 1024", 10, 0, 0, std::vector<std::uint8_t>(8), transfer_status::ok, le(0, 8)},
      {"start", 0, 0, 0, {}, transfer_status::ok, {}},
      {"start again", 0, 0, 0, {}, transfer_status::ok, {}},
      {"stop", 1, 0, 0, {}, transfer_status::ok, {}},
      {"unknown request", 11, 0, 0, {}, transfer_status::stall, {}},
  };
  for (const auto& s : script) {
    // In stages are filled in place, so each request gets a copy and the script stays const.
    auto data = s.data;
    const auto result = plugged.request(s.request, s.value, s.index, data);
    EXPECT_EQ(result.status, s.status) << s.name;
    if (!s.answer.empty()) {
      // Counts what really moved: the I2C read offers 256 bytes but must transfer 3. A mismatch
      // ends the test before the slice below is taken.
      ASSERT_EQ(result.transferred, s.answer.size()) << s.name;
      EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + s.answer.size()), s.answer) << s.name;
    }
  }
  // Request 9 carries the high half in value and the low half in index: 0x0001 and 0x2345.
  EXPECT_EQ(plugged.board->last_reset_value(), 0x00012345u);
  EXPECT_FALSE(plugged.board->streaming());
  // Each request is journaled with its setup packet.
  EXPECT_EQ(journal().control_requests(5, plugged.path).size(), 2u);
  // (The first request 9 is the standard SET_CONFIGURATION of the open.)
  EXPECT_EQ(journal().control_requests(9, plugged.path).back().setup.index, 0x2345);
  const auto i2c = journal().of_kind(tq::usb::journal_kind::i2c, plugged.path);
  // Two writes and two reads, counting both tries at the absent slave 0x33. Entry 3 is the failed
  // read.
  ASSERT_EQ(i2c.size(), 4u);
  EXPECT_EQ(i2c[0].address, 0x00050000u);
  EXPECT_EQ(i2c[0].data, (std::vector<std::uint8_t>{0xA1, 0xB2}));
  EXPECT_EQ(i2c[3].i2c_result, 1u);
}

TEST_F(requests_test, a_request_of_the_wrong_direction_stalls) {
  auto plugged = plug(vkr210_config);
  std::vector<std::uint8_t> four(4);
  // Request 2 answers towards the host, so the same number sent as an out transfer must stall. The
  // packet is built by hand because the request helper takes no direction.
  const tq::usb::setup_packet firmware_as_out{DEVPIPE_REQUEST_TYPE_OUT, 2, 0, 0, 4};
  EXPECT_EQ(plugged.handle->control(firmware_as_out, four, std::chrono::seconds(5)).status, transfer_status::stall);
}

// One configuration, interface 0, pipe 0: bulk IN as the driver expects,
// or OUT or missing as a board the driver refuses to start.
TEST_F(requests_test, descriptors_per_board_and_pipe_option) {
  struct descriptor_case {
    const vkr_board_config* config;
    vkr_board_options::pipe pipe0;
    std::vector<tq::usb::endpoint_descriptor> endpoints;
  };
  const std::vector<descriptor_case> cases{
      {&vkr210_config, vkr_board_options::pipe::bulk_in, {{0x81, tq::usb::transfer_type::bulk, 1024, 0}}},
      {&vkr610_config, vkr_board_options::pipe::bulk_in, {{0x81, tq::usb::transfer_type::bulk, 1024, 0}}},
      {&vkr210_config, vkr_board_options::pipe::bulk_out, {{0x01, tq::usb::transfer_type::bulk, 1024, 0}}},
      {&vkr210_config, vkr_board_options::pipe::missing, {}},
  };
  for (const auto& c : cases) {
    vkr_board_options options;
    options.pipe0 = c.pipe0;
    // Descriptors need no bus, so the board is built directly. Bit 7 of an endpoint address is the
    // direction: 0x81 is IN, 0x01 is OUT.
    const vkr_board board(*c.config, options);
    const auto d = board.descriptors();
    EXPECT_EQ(d.vendor_id, 0x7E2B);
    EXPECT_EQ(d.product_id, c.config->product_id);
    EXPECT_EQ(d.endpoints, c.endpoints) << c.config->name;
  }
}

TEST_F(requests_test, ping_answers_speed_code_1_at_512) {
  vkr_board_options options;
  // One option drives both the ping's speed code and the packet size in the endpoint descriptor;
  // the two must agree.
  options.max_packet_size = 512;
  auto plugged = plug(vkr210_config, options);
  std::vector<std::uint8_t> answer(8);
  ASSERT_EQ(plugged.request(10, 0, 0, answer).status, transfer_status::ok);
  EXPECT_EQ(answer, le(1, 8));
  EXPECT_EQ(plugged.board->descriptors().endpoints.at(0).max_packet_size, 512);
}

// A length of 0 or above 256 in request 5 or 8 is a non-acknowledge the
// journal names as an anomaly.
TEST_F(requests_test, bad_i2c_lengths_are_not_acknowledged_and_journaled) {
  auto plugged = plug(vkr210_config);
  std::vector<std::uint8_t> stage(260);
  std::vector<std::uint8_t> result(4);
  // Just outside the valid 1..256 on either side. Each length is tried as a write and as a read,
  // which makes the four anomalies counted below.
  for (const std::uint16_t length : {0, 257}) {
    ASSERT_EQ(plugged.request(5, length, 16, stage).status, transfer_status::ok);
    ASSERT_EQ(plugged.request(6, 0, 0, result).status, transfer_status::ok);
    EXPECT_EQ(result, le(1, 4)) << length;
    std::vector<std::uint8_t> in(256);
    EXPECT_EQ(plugged.request(8, length, 16, in).status, transfer_status::stall) << length;
  }
  EXPECT_EQ(journal().count(tq::usb::journal_kind::anomaly, plugged.path), 4u);
  EXPECT_EQ(journal().count(tq::usb::journal_kind::i2c, plugged.path), 0u) << "nothing reached the bus";
}

// A time-out of the addressed slave NAKs the request until its own
// time-out; a non-acknowledged read stalls.
TEST_F(requests_test, i2c_time_outs_nak_until_the_request_times_out) {
  auto plugged = plug(vkr210_config);
  plugged.board->add_i2c_fault(i2c_fault::to_slave(16, i2c_fault::direction::both, i2c_answer::timeout));
  std::vector<std::uint8_t> stage(260);
  // The request ends only when its own time runs out, so a 200 ms limit keeps the test short.
  EXPECT_EQ(plugged.request(5, 1, 16, stage, std::chrono::milliseconds(200)).status, transfer_status::timeout);
  std::vector<std::uint8_t> in(256);
  EXPECT_EQ(plugged.request(8, 1, 16, in, std::chrono::milliseconds(200)).status, transfer_status::timeout);
  plugged.board->clear_i2c_faults();
  // The time-out fault has to be cleared first so that this one alone decides the answer. With no
  // answer given, a fault means not acknowledged.
  plugged.board->add_i2c_fault(i2c_fault::to_slave(16, i2c_fault::direction::reads));
  EXPECT_EQ(plugged.request(8, 1, 16, in).status, transfer_status::stall);
}

// The direct I2C entry runs the requests' code: the same journal entries.
TEST_F(requests_test, the_direct_entry_journals_like_the_requests) {
  auto plugged = plug(vkr210_config);
  std::vector<std::uint8_t> stage(260);
  stage[1] = 0x04;  // 0x00040500
  stage[2] = 0x05;
  stage[4] = 0x42;
  ASSERT_EQ(plugged.request(5, 1, 16, stage).status, transfer_status::ok);
  std::vector<std::uint8_t> none;
  ASSERT_EQ(plugged.request(7, 0x0004, 0x0500, none).status, transfer_status::ok);
  std::vector<std::uint8_t> in(256);
  ASSERT_EQ(plugged.request(8, 1, 16, in).status, transfer_status::ok);
  // Taken before the journal is cleared, so that the later query holds nothing but the two direct
  // transactions.
  const auto by_requests = journal().of_kind(tq::usb::journal_kind::i2c, plugged.path);
  journal().clear();
  const std::vector<std::uint8_t> byte{0x42};
  ASSERT_EQ(plugged.board->i2c_write(16, 0x40500, byte), i2c_answer::ack);
  std::vector<std::uint8_t> back(1);
  ASSERT_EQ(plugged.board->i2c_read(16, 0x40500, back), i2c_answer::ack);
  const auto direct = journal().of_kind(tq::usb::journal_kind::i2c, plugged.path);
  ASSERT_EQ(by_requests.size(), 2u);
  ASSERT_EQ(direct.size(), 2u);
  // Both lists run write first, then read, so equal indexes compare like with like.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(tq::usb::to_text(direct[i]), tq::usb::to_text(by_requests[i]));
  }
}

// Board faults on requests: short answers of 2 and 8, and request failures
// and time-outs by request number.
TEST_F(requests_test, short_answers_and_failing_requests) {
  auto plugged = plug(vkr210_config);
  auto& board = *plugged.board;
  board.set_firmware_version(0xA0B0C0D0);
  std::vector<std::uint8_t> firmware(4);
  auto result = plugged.request(2, 0, 0, firmware);
  EXPECT_EQ(firmware, le(0xA0B0C0D0, 4));
  // Request number, then byte count. The status stays ok, so only the transferred count tells that
  // 2 of the 4 bytes came.
  board.set_short_answer(2, 2);
  result = plugged.request(2, 0, 0, firmware);
  EXPECT_EQ(result.status, transfer_status::ok);
  EXPECT_EQ(result.transferred, 2u);
  board.set_short_answer(8, 1);
  std::vector<std::uint8_t> none;
  ASSERT_EQ(plugged.request(7, 0x0004, 0x0F00, none).status, transfer_status::ok);
  std::vector<std::uint8_t> in(256);
  result = plugged.request(8, 2, 16, in);
  EXPECT_EQ(result.status, transfer_status::ok);
  EXPECT_EQ(result.transferred, 1u);

  // Without a count the failure hits a single request, and the second ping succeeds.
  board.fail_request(10, tq::usb::fault_action::stall);
  std::vector<std::uint8_t> ping(8);
  EXPECT_EQ(plugged.request(10, 0, 0, ping).status, transfer_status::stall);
  EXPECT_EQ(plugged.request(10, 0, 0, ping).status, transfer_status::ok) << "once";
  // A count of 0 does not wear off after one request: both firmware requests at the end time out.
  board.fail_request(2, tq::usb::fault_action::timeout, 0);
  // Request failures can only be set on a plugged board; this one was never plugged in and throws.
  vkr_board unplugged(vkr210_config);
  EXPECT_THROW(unplugged.fail_request(2, tq::usb::fault_action::stall), std::logic_error);
  EXPECT_EQ(plugged.request(2, 0, 0, firmware, std::chrono::milliseconds(100)).status, transfer_status::timeout);
  EXPECT_EQ(plugged.request(2, 0, 0, firmware, std::chrono::milliseconds(100)).status, transfer_status::timeout);
}

}  // namespace
}  // namespace sim
