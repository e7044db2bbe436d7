#include <gtest/gtest.h>

#include <vector>

#include "lynx_fixture.h"

namespace sim {
namespace {

using testing::lynx_test;
using testing::packet;
using tq::usb::transfer_status;

// In boot mode the controller takes no command packet and answers none.
TEST_F(lynx_test, boot_mode_stalls_command_packets) {
  auto lynx = plug();
  EXPECT_EQ(lynx.board->mode(), lynx_mode::boot);
  EXPECT_EQ(lynx.send(packet({3, 0, 0x00})), transfer_status::stall);
  testing::reply answer{};
  EXPECT_EQ(lynx.read(lynx_reply_in, answer, testing::short_timeout).status, transfer_status::timeout);
}

TEST_F(lynx_test, load_requests_fill_the_load_memory_up_to_4096_bytes_each) {
  auto lynx = plug();
  const std::vector<std::uint8_t> first(4096, 0x11);
  const std::vector<std::uint8_t> second(304, 0x22);
  EXPECT_EQ(lynx.load(0x10000, first), transfer_status::ok);
  EXPECT_EQ(lynx.load(0x11000, second), transfer_status::ok);
  EXPECT_EQ(lynx.load(0x20000, {1, 2, 3, 4}), transfer_status::ok);
  EXPECT_EQ(lynx.load(0x30000, std::vector<std::uint8_t>(4097, 0)), transfer_status::stall);

  auto joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  const std::map<std::uint32_t, std::vector<std::uint8_t>> expected{{0x10000, joined}, {0x20000, {1, 2, 3, 4}}};
  EXPECT_EQ(lynx.board->load_memory(), expected);
  EXPECT_EQ(lynx.board->load_requests(), 3u);
  EXPECT_EQ(lynx.board->entry_address(), std::nullopt);
}

// The entry request is taken only after data, and the controller runs the
// firmware once the restart delay has passed on the project clock.
TEST_F(lynx_test, entry_request_switches_to_firmware_mode_after_the_restart_delay) {
  auto lynx = plug();
  EXPECT_EQ(lynx.load(0x40000000), transfer_status::stall);  // nothing loaded yet
  ASSERT_EQ(lynx.load(0x10000, {1, 2, 3, 4}), transfer_status::ok);
  {
    // The delay is a real millisecond at the test clock's speed, which a
    // preempted test spends before it looks: the clock all but stops until
    // it has seen the board restarting.
    const tq::clock::scoped_scale held(tq::clock::max_environment_scale);
    ASSERT_EQ(lynx.load(0x40000000), transfer_status::ok);
    EXPECT_EQ(lynx.board->entry_address(), 0x40000000u);
    EXPECT_EQ(lynx.board->load_requests(), 2u);
    EXPECT_EQ(lynx.board->mode(), lynx_mode::restarting);
  }
  tq::clock::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(lynx.board->mode(), lynx_mode::firmware);
  EXPECT_EQ(lynx.command(packet({3, 0, 0x00}))[5], 0x12);
  EXPECT_EQ(lynx.load(0x10000, {1}), transfer_status::stall);  // the boot loader is gone
}

TEST_F(lynx_test, refused_entry_request_stalls_and_stays_in_boot_mode) {
  lynx_board_options options;
  options.refuse_entry = true;
  auto lynx = plug(options);
  ASSERT_EQ(lynx.load(0x10000, {1, 2, 3, 4}), transfer_status::ok);
  EXPECT_EQ(lynx.load(0x40000000), transfer_status::stall);
  EXPECT_EQ(lynx.board->mode(), lynx_mode::boot);
  EXPECT_EQ(lynx.board->entry_address(), std::nullopt);
}

// With re-enumeration the board leaves the bus and comes back under the same
// path, running the firmware; an unplug by anyone else is a power loss.
TEST_F(lynx_test, reenumeration_brings_the_board_back_under_its_path) {
  lynx_board_options options;
  options.reenumerate = true;
  auto lynx = plug(options);
  const auto since = bus().journal().last_sequence();
  ASSERT_EQ(lynx.load(0x10000, {1, 2, 3, 4}), transfer_status::ok);
  ASSERT_EQ(lynx.load(0x40000000), transfer_status::ok);
  // It runs the firmware before it is plugged again.
  while (lynx.board->mode() != lynx_mode::firmware || bus().plugged() != std::vector<std::string>{lynx.path}) {
    tq::clock::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<tq::usb::journal_kind> hotplug;
  for (const auto& e : bus().journal().entries_after(since)) {
    if (e.kind == tq::usb::journal_kind::plug || e.kind == tq::usb::journal_kind::unplug) {
      hotplug.push_back(e.kind);
      EXPECT_EQ(e.device, lynx.path);
    }
  }
  EXPECT_EQ(hotplug, (std::vector{tq::usb::journal_kind::unplug, tq::usb::journal_kind::plug}));

  ASSERT_TRUE(bus().unplug(lynx.path));
  bus().plug(lynx.board);
  EXPECT_EQ(lynx.board->mode(), lynx_mode::boot);
}

TEST_F(lynx_test, descriptor_has_the_three_bulk_pipes_and_the_model_product_id) {
  for (const auto* model : {&lynx100_model, &lynx301_model}) {
    lynx_board_options options;
    options.model = model;
    const auto d = lynx_board(options).descriptors();
    EXPECT_EQ(d.vendor_id, 0x7E2B);
    EXPECT_EQ(d.product_id, model->product_id);
    EXPECT_EQ(d.speed, tq::usb::usb_speed::high);
    std::vector<std::uint8_t> endpoints;
    for (const auto& e : d.endpoints) {
      EXPECT_EQ(e.type, tq::usb::transfer_type::bulk);
      endpoints.push_back(e.address);
    }
    EXPECT_EQ(endpoints, (std::vector<std::uint8_t>{0x03, 0x84, 0x81}));
  }
}

}  // namespace
}  // namespace sim
