/*
 * Checks a simulated KITE board at its USB edge: vendor control requests, descriptors, refused
 * options and the path the bus gives it. The request script runs against one plugged board, so
 * each step meets the state the earlier ones left, and the board's accessors are read at the end
 * for effects that no reply shows. The descriptor and option checks construct boards directly
 * without plugging them, while the path check plugs them but opens no handle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kite_fixture.h"
#include "tq/usb/interface_classes.h"

namespace sim {
namespace {

using testing::kite_test;
using tq::usb::transfer_status;
using tq::usb::transfer_type;
using tq::usb::usb_speed;

class kite_requests_test : public kite_test {};

// The vendor requests of a default KITE2 as one script, in order: the
// setup packet, the out data, the status and the head of the reply.
TEST_F(kite_requests_test, vendor_request_table) {
  // All steps share this board, so their order is part of the test: command 0x31 answers "230V"
  // while the FPGA address is still 0, and zeros once the record 0x38, 0x11 has moved it.
  auto kite = plug();
  struct step {
    const char* name;
    std::uint8_t request_type;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::vector<std::uint8_t> out;  // out data stage (64 bytes when given)
    transfer_status status;
    std::vector<std::uint8_t> reply;  // head of the 64-byte in stage
  };
  auto record = [](std::vector<std::uint8_t> bytes) {
    bytes.resize(64, 0);
    return bytes;
  };
  // For request 0xF2 the high byte of value is the command, so 0x3000 asks for 0x30. Numbers come
  // back big-endian: 640 * 480 * 2 = 614400 = 0x00096000 reads 00 09 60 00, and the image size
  // reads 0x0280 (640), then 0x01E0 (480).
  const std::vector<step> script{
      {"board kind", 0xC0, 0xF2, 0x3000, 0, {}, transfer_status::ok, {3, 0, 0, 0, 0}},
      {"RTL version", 0xC0, 0xF2, 0x3100, 0, {}, transfer_status::ok, {'2', '3', '0', 'V', 0}},
      {"FPGA version", 0xC0, 0xF2, 0x8800, 0, {}, transfer_status::ok, {3, 12, 0, 0, 0}},
      {"data size 640x480x2", 0xC0, 0xF2, 0x8500, 0, {}, transfer_status::ok, {0x00, 0x09, 0x60, 0x00, 0}},
      {"image size", 0xC0, 0xF2, 0x8700, 0, {}, transfer_status::ok, {0x02, 0x80, 0x01, 0xE0, 0}},
      {"any other command: zeros", 0xC0, 0xF2, 0x9900, 0, {}, transfer_status::ok, {0, 0, 0, 0, 0}},
      {"firmware 6.20", 0xC0, 0xF3, 0, 0, {}, transfer_status::ok, {6, 20}},
      {"transfer bit", 0x40, 0xF4, 1, 0, {}, transfer_status::ok, {}},
      {"CPU reset", 0x40, 0xF6, 0x1234, 0, {}, transfer_status::ok, {}},
      {"status", 0xC0, 0xF9, 1, 0, {}, transfer_status::ok, {0}},
      {"FIFO reset", 0x40, 0xFD, 0, 0, {}, transfer_status::ok, {}},
      {"select the extension FPGA", 0x40, 0xF5, 0, 0, record({0x38, 0x11}), transfer_status::ok, {}},
      {"no G/S extension: zeros", 0xC0, 0xF2, 0x3100, 0, {}, transfer_status::ok, {0, 0, 0, 0, 0}},
      {"a record shorter than five bytes", 0x40, 0xF5, 0, 0, {0x38, 0}, transfer_status::stall, {}},
      {"ReadFPGA as out", 0x40, 0xF2, 0x3000, 0, {}, transfer_status::stall, {}},
      {"WriteFPGA as in", 0xC0, 0xF5, 0, 0, {}, transfer_status::stall, {}},
      {"class request", 0xA0, 0xF3, 0, 0, {}, transfer_status::stall, {}},
      {"unknown request", 0xC0, 0xF1, 0, 0, {}, transfer_status::stall, {}},
      {"unknown pass-through", 0x40, 0xFA, 0xC802, 0, record({}), transfer_status::stall, {}},
  };
  for (const auto& s : script) {
    const bool in = (s.request_type & 0x80) != 0;
    // The 0xCC fill gives the expected zeros a meaning: a byte the board left unwritten would show
    // up as 0xCC. The setup length follows this buffer, so an OUT step without data has no data
    // stage.
    std::vector<std::uint8_t> data = in ? std::vector<std::uint8_t>(64, 0xCC) : s.out;
    const auto r =
        kite.handle->control({s.request_type, s.request, s.value, s.index, static_cast<std::uint16_t>(data.size())},
                             data, testing::request_timeout);
    EXPECT_EQ(r.status, s.status) << s.name;
    // A stalled request has no reply to compare, and an OUT step would only compare its own data.
    if (!in || s.status != transfer_status::ok) continue;
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + s.reply.size()), s.reply) << s.name;
  }
  EXPECT_EQ(kite.board->transfer_bit(), 1);
  EXPECT_EQ(kite.board->cpu_reset_value(), 0x1234);
  EXPECT_EQ(kite.board->fifo_resets(), 1u);
  // Still 0x11 because the two-byte record {0x38, 0} stalled; had it been applied, the address
  // would be 0 again.
  EXPECT_EQ(kite.board->fpga_address(), 0x11);
}

TEST_F(kite_requests_test, descriptors_follow_kind_and_options) {
  struct descriptor_case {
    const char* name;
    kite_board_options options;
    usb_speed speed;
    std::vector<std::pair<std::uint8_t, transfer_type>> endpoints;
  };
  kite_board_options kite3;
  kite3.kind = kite_kind::kite3;
  kite_board_options with_interrupt;
  with_interrupt.interrupt_in = true;
  kite_board_options foreign;
  foreign.foreign_endpoint = true;
  // Copied after the kind is set, so it differs from kite3 in speed alone and shows that the
  // option overrides the super speed a KITE3 reports otherwise.
  kite_board_options slow_kite3 = kite3;
  slow_kite3.speed = usb_speed::high;
  // Endpoints are compared in order: the bulk pair 0x81 and 0x02 comes first, and an option adds
  // its endpoint behind them.
  const std::vector<descriptor_case> cases{
      {"KITE2", {}, usb_speed::high, {{0x81, transfer_type::bulk}, {0x02, transfer_type::bulk}}},
      {"KITE3", kite3, usb_speed::super, {{0x81, transfer_type::bulk}, {0x02, transfer_type::bulk}}},
      {"KITE3 on a USB2 port", slow_kite3, usb_speed::high, {{0x81, transfer_type::bulk}, {0x02, transfer_type::bulk}}},
      {"interrupt IN",
       with_interrupt,
       usb_speed::high,
       {{0x81, transfer_type::bulk}, {0x02, transfer_type::bulk}, {0x83, transfer_type::interrupt}}},
      {"another type",
       foreign,
       usb_speed::high,
       {{0x81, transfer_type::bulk}, {0x02, transfer_type::bulk}, {0x84, transfer_type::isochronous}}},
  };
  for (const auto& c : cases) {
    const auto d = kite_board(c.options).descriptors();
    EXPECT_EQ(d.vendor_id, 0x7E2B) << c.name;
    EXPECT_EQ(d.product_id, 0x01B1) << c.name;
    EXPECT_EQ(d.speed, c.speed) << c.name;
    std::vector<std::pair<std::uint8_t, transfer_type>> endpoints;
    for (const auto& e : d.endpoints) endpoints.emplace_back(e.address, e.type);
    EXPECT_EQ(endpoints, c.endpoints) << c.name;
  }
  const auto* kite_class = tq::usb::class_of(kite_vendor_id, kite_product_id);
  // A fatal check, since the next line dereferences the pointer.
  ASSERT_NE(kite_class, nullptr);
  EXPECT_EQ(kite_class->guid, tq::usb::kite_interface_guid);
}

TEST_F(kite_requests_test, options_no_board_can_have_are_refused) {
  struct refused_case {
    const char* name;
    std::function<void(kite_board_options&)> change;
  };
  const std::vector<refused_case> cases{
      {"frame rate 0", [](kite_board_options& o) { o.frame_rate = 0.0; }},
      {"negative frame rate", [](kite_board_options& o) { o.frame_rate = -30.0; }},
      {"frame rate not a number", [](kite_board_options& o) { o.frame_rate = std::nan(""); }},
      {"frame rate beyond the clock", [](kite_board_options& o) { o.frame_rate = 1e300; }},
      {"no buffered frame", [](kite_board_options& o) { o.buffered_frames = 0; }},
      {"more than 4 GiB of pixels",
       [](kite_board_options& o) {
         // 65535 * 65535 = 4294836225 is still just below 2^32; at the two bytes a pixel of the
         // default format it becomes 8589672450, which is past the limit.
         o.width = 65535;
         o.height = 65535;
       }},
  };
  for (const auto& c : cases) {
    // Each case starts from default options, so the one change is what makes the constructor
    // throw.
    kite_board_options options;
    c.change(options);
    EXPECT_THROW(kite_board{options}, std::invalid_argument) << c.name;
  }
  // The same dimensions are accepted once data_size is given, because the limit then applies to
  // 1024 bytes and not to the product of the dimensions.
  kite_board_options given_size;
  given_size.width = 65535;
  given_size.height = 65535;
  given_size.data_size = 1024;
  EXPECT_NO_THROW(kite_board{given_size});
  kite_board board;
  EXPECT_THROW(board.set_frame_rate(0.0), std::invalid_argument);
}

// The serial text names the board in its path; without one the bus does.
TEST_F(kite_requests_test, serial_text_names_the_board) {
  kite_board_options options;
  options.serial = "KB 0042";
  const auto named = bus().plug(std::make_shared<kite_board>(options));
  // The path holds the serial in lower case, so the search text is lower case too.
  EXPECT_NE(named.find("kb 0042"), std::string::npos) << named;
  const auto unnamed = bus().plug(std::make_shared<kite_board>());
  EXPECT_NE(unnamed.find("sim-"), std::string::npos) << unnamed;
}

}  // namespace
}  // namespace sim
