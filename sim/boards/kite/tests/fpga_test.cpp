/*
 * Checks the board's FPGA from the host side: records go in through send, answers come back
 * through fetch, and the board object shows the state and events they left. The address and DVI
 * channel records steer what follows them, since they decide between them which answer table is
 * asked, which image a register write reaches and whether a capture code counts. The order of the
 * sends is therefore part of each test. Input the board does not expect is looked for as an
 * anomaly in the bus journal.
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
using event = kite_fpga_event;

class kite_fpga_test : public kite_test {};

// What each FPGA address answers, by board and test setting: d0..d3 and
// the status byte of a ReadFPGA after selecting the address.
TEST_F(kite_fpga_test, answer_tables_per_fpga_address) {
  // setup runs on the plugged board before the address is selected; expected holds the four data
  // bytes and then the status.
  struct answer_case {
    const char* name;
    kite_board_options options;
    std::function<void(kite_board&)> setup;
    std::uint8_t address;
    std::uint8_t command;
    std::array<std::uint8_t, 5> expected;
  };
  kite_board_options kite3;
  kite3.kind = kite_kind::kite3;
  kite_board_options gs;
  gs.gs_extension = true;
  const auto none = [](kite_board&) {};
  // Numbers are answered high byte first: 1920 x 1080 is 0x0780 and 0x0438, so 0x87 gives 07 80 04
  // 38. An address without a kind answers zeros with status 0, whereas a failed fetch gives 0xEE
  // in all four data bytes with status 0x11.
  const std::vector<answer_case> cases{
      {"KITE2 kind on channel 3", {}, none, 3, 0x30, {3, 0, 0, 0, 0}},
      {"KITE3 kind", kite3, none, 0, 0x30, {8, 0, 0, 0, 0}},
      {"no kind at the probe address", {}, none, 0x13, 0x30, {0, 0, 0, 0, 0}},
      {"kind only at the probe address",
       {},
       [](kite_board& b) { b.set_board_kind(9, true); },
       0x13,
       0x30,
       {9, 0, 0, 0, 0}},
      {"and not on the channels", {}, [](kite_board& b) { b.set_board_kind(9, true); }, 0, 0x30, {0, 0, 0, 0, 0}},
      {"a kind outside the known set", {}, [](kite_board& b) { b.set_board_kind(0x42); }, 1, 0x30, {0x42, 0, 0, 0, 0}},
      {"G/S extension RTL", gs, none, 0x11, 0x31, {'I', 'S', 'A', 'S', 0}},
      {"main RTL beside the extension", gs, none, 0, 0x31, {'2', '3', '0', 'V', 0}},
      {"any answer",
       {},
       [](kite_board& b) {
         // Set and fetched at the same address, 2, because the tables are kept per address.
         b.set_answer(2, 0x95, {1, 2, 3, 4});
       },
       2,
       0x95,
       {1, 2, 3, 4, 0}},
      {"changed geometry",
       {},
       [](kite_board& b) { b.set_image_size(1920, 1080); },
       0,
       0x87,
       {0x07, 0x80, 0x04, 0x38, 0}},
      {"changed data size", {}, [](kite_board& b) { b.set_data_size(0x01020304); }, 0, 0x85, {1, 2, 3, 4, 0}},
      {"status 0x11 for a command",
       {},
       [](kite_board& b) { b.fail_fetch(0x85); },
       2,
       0x85,
       {0xEE, 0xEE, 0xEE, 0xEE, 0x11}},
      {"status 0x11 at one address only",
       {},
       [](kite_board& b) { b.fail_fetch(0x30, 0x13); },
       0,
       0x30,
       {3, 0, 0, 0, 0}},
      {"status 0x11 at that address",
       {},
       [](kite_board& b) { b.fail_fetch(0x30, 0x13); },
       0x13,
       0x30,
       {0xEE, 0xEE, 0xEE, 0xEE, 0x11}},
      {"faults cleared",
       {},
       [](kite_board& b) {
         // Sets a fault and takes it back, so the normal answer must return in place of the 0xEE
         // bytes.
         b.fail_fetch(0x31);
         b.clear_faults();
       },
       0,
       0x31,
       {'2', '3', '0', 'V', 0}},
  };
  for (const auto& c : cases) {
    // A fresh board for each case, so answers and faults set by one do not reach the next.
    auto kite = plug(c.options);
    c.setup(*kite.board);
    kite.send({0x38, {c.address}});
    EXPECT_EQ(kite.fetch(c.command), c.expected) << c.name;
    bus().unplug_all();
  }
}

// Records change the board's state; each is an event with the FPGA address
// and DVI channel in force, fetches beside them.
TEST_F(kite_fpga_test, records_select_and_are_journaled_in_order) {
  auto kite = plug();
  kite.send({0x38, {2}});
  // The low bits select the channel counted from 0, so 2 gives DVI channel 3; the 0x0B below is 3
  // | 0x08 and gives channel 4.
  kite.send({0x3D, {0x02, 0}});
  kite.fetch(0x30);
  kite.send({0x3D, {0x0B, 0}});  // DVI channel mode 1: g | 0x08
  kite.send({0x44, {1, 2, 3, 4}});
  kite.send({0x64, {1}});
  kite.send({0xD4, {5}});
  // An event carries the address and channel from before its own record took effect: the 0x38 that
  // selects address 2 is noted at address 0, and the record after it at 2. The fetch event holds
  // the answered data, here kind 3.
  const std::vector<event> expected{
      {event::kind::record, 0, 1, {0x38, {2}}, 0},          {event::kind::record, 2, 1, {0x3D, {0x02}}, 0},
      {event::kind::fetch, 2, 3, {0x30, {3}}, 0},           {event::kind::record, 2, 3, {0x3D, {0x0B}}, 0},
      {event::kind::record, 2, 4, {0x44, {1, 2, 3, 4}}, 0}, {event::kind::record, 2, 4, {0x64, {1}}, 0},
      {event::kind::record, 2, 4, {0xD4, {5}}, 0},
  };
  EXPECT_EQ(kite.board->events(), expected);
  EXPECT_EQ(kite.board->fpga_address(), 2);
  EXPECT_EQ(kite.board->dvi_channel(), 4);
  EXPECT_EQ(kite.board->interface_mode(), (kite_record{0xD4, {5}}));
  EXPECT_EQ(kite.board->last_record(0x64), (kite_record{0x64, {1}}));
  EXPECT_EQ(kite.board->last_record(0x65), std::nullopt);
  // Seven events, but one of them is the fetch.
  EXPECT_EQ(kite.board->records().size(), 6u);

  // With the bus journal off (benchmarks) nothing is kept.
  kite.board->clear_events();
  bus().journal().set_enabled(false);
  kite.send({0x38, {0}});
  bus().journal().set_enabled(true);
  EXPECT_TRUE(kite.board->events().empty());
  // The address was 2 before, so the record took effect although it left no event.
  EXPECT_EQ(kite.board->fpga_address(), 0);
}

// Byte writes 0xC8/0xC9 and bulk pages land in the image of the FPGA
// address and DVI channel in force.
TEST_F(kite_fpga_test, dvi_register_image_by_bytes_and_by_pages) {
  auto kite = plug();
  // Address high byte, address low byte, value: 0x5A goes to 0x0123.
  kite.send({0xC8, {0x01, 0x23, 0x5A}});
  // Two bytes in one record, the last one to the lower address: 0x34 to 0x0210 and 0x12 to 0x0211.
  kite.send({0xC9, {0x02, 0x10, 0x12, 0x34}});
  kite.send({0x38, {1}});
  // The same register as in the first write, with another value, to show that address 1 has an
  // image of its own.
  kite.send({0xC8, {0x01, 0x23, 0x77}});
  kite.send({0x3D, {0x01}});
  kite.send({0xC8, {0x00, 0x05, 0x66}});
  EXPECT_EQ(kite.board->dvi_image(0, 1),
            (std::map<std::uint16_t, std::uint8_t>{{0x0123, 0x5A}, {0x0210, 0x34}, {0x0211, 0x12}}));
  EXPECT_EQ(kite.board->dvi_image(1, 1), (std::map<std::uint16_t, std::uint8_t>{{0x0123, 0x77}}));
  EXPECT_EQ(kite.board->dvi_image(1, 2), (std::map<std::uint16_t, std::uint8_t>{{0x0005, 0x66}}));

  kite.send({0x38, {0}});
  kite.send({0x3D, {0x00}});
  std::vector<std::uint8_t> page(256);
  // Falling values, so a shifted or reversed page would show at its two ends.
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(255 - i);
  kite.send({0xCA, {2, 0x00, 0x03, 0x00}});
  // A record between the announcement and the page does not cancel the announcement.
  kite.send({0x8C, {0, 0, 1, 0}});
  kite.board->clear_events();
  EXPECT_TRUE(kite.handle->transfer(kite_board::bulk_out_endpoint, page, testing::request_timeout).ok());
  const auto image = kite.board->dvi_image(0, 1);
  // The 3 bytes written one by one lie outside 0x0300 to 0x03FF, so the counts add up.
  EXPECT_EQ(image.size(), 3u + 256u);
  EXPECT_EQ(image.at(0x0300), 255);
  EXPECT_EQ(image.at(0x03FF), 0);
  // The page is one event, not 256, and carries the record that announced it.
  EXPECT_EQ(kite.board->events(), (std::vector<event>{{event::kind::dvi_page, 0, 1, {0xCA, {2, 0, 3, 0}}, 0}}));

  // A page nobody announced is taken and named in the bus journal, and so
  // is a page of another size (its first 256 bytes land).
  EXPECT_TRUE(kite.handle->transfer(kite_board::bulk_out_endpoint, page, testing::request_timeout).ok());
  // The first page used up the announcement, so the same bytes sent again count as unannounced and
  // leave the image as it was.
  EXPECT_EQ(bus().journal().count(tq::usb::journal_kind::anomaly, kite.path), 1u);
  EXPECT_EQ(kite.board->dvi_image(0, 1).size(), 3u + 256u);
  kite.send({0xCA, {2, 0x00, 0x07, 0x00}});
  std::vector<std::uint8_t> long_page(300, 0x11);
  EXPECT_TRUE(kite.handle->transfer(kite_board::bulk_out_endpoint, long_page, testing::request_timeout).ok());
  EXPECT_EQ(bus().journal().count(tq::usb::journal_kind::anomaly, kite.path), 2u);
  // Of the 300 bytes, 256 land at 0x0700 to 0x07FF and the other 44 are left out.
  EXPECT_EQ(kite.board->dvi_image(0, 1).size(), 3u + 512u);
}

TEST_F(kite_fpga_test, capture_control_codes_set_the_capture_mode) {
  auto kite = plug();
  EXPECT_EQ(kite.board->capture_mode(), kite_capture_mode::idle);
  kite.send({0x86, {0x20}});
  EXPECT_EQ(kite.board->capture_mode(), kite_capture_mode::continuous);
  kite.send({0x86, {0x21}});
  EXPECT_EQ(kite.board->capture_mode(), kite_capture_mode::idle);
  // No frame is read in this test, so the board stays in one_frame mode, which the ignored stop
  // code below needs: from idle, its effect could not be told apart.
  kite.send({0x86, {0x00}});
  EXPECT_EQ(kite.board->capture_mode(), kite_capture_mode::one_frame);
  kite.send({0x38, {0x11}});
  kite.send({0x86, {0x21}});  // not for the extension FPGA
  EXPECT_EQ(kite.board->capture_mode(), kite_capture_mode::one_frame);
  kite.send({0x38, {0}});
  kite.send({0x86, {0x55}});
  // A count of 1 also shows that the stop code sent to the extension address was passed over
  // without an anomaly.
  EXPECT_EQ(bus().journal().count(tq::usb::journal_kind::anomaly, kite.path), 1u);
}

}  // namespace
}  // namespace sim
