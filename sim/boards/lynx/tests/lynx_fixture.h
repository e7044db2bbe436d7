#pragma once

// A simulated LYNX board plugged into the simulated bus and opened below any
// driver: load requests, command packets and frame reads straight through
// the bus.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <vector>

#include "sim/lynx_board.h"
#include "sim_bus_test.h"

namespace sim::testing {

// Long in project time: the clock runs fast, so a busy machine must not
// turn real-time delays into time-outs.
inline constexpr std::chrono::hours request_timeout{1};
// What a transfer that must time out waits.
inline constexpr std::chrono::milliseconds short_timeout{100};

using reply = std::array<std::uint8_t, lynx_packet_size>;

// A 512-byte command packet starting with `head`.
inline std::vector<std::uint8_t> packet(std::initializer_list<std::uint8_t> head) {
  std::vector<std::uint8_t> bytes(lynx_packet_size, 0);
  std::copy(head.begin(), head.end(), bytes.begin());
  return bytes;
}

// The packets of the transport, as it sends them.
inline std::vector<std::uint8_t> select_fpga() { return packet({0x0A, 0, 0x31, 0x01, 0, 0, 0, 0, 0, 0}); }
inline std::vector<std::uint8_t> select_sensor(std::uint8_t target) {
  return packet({0x0A, 0, 0x31, 0x01, target, 0, 0x00, 0x64, 0x03, 0xE8});
}
inline std::vector<std::uint8_t> read16(std::uint8_t bus, std::uint8_t slave, std::uint16_t address) {
  return packet(
      {8, 0, 0x24, bus, slave, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 1});
}
inline std::vector<std::uint8_t> write16(std::uint8_t bus, std::uint8_t slave, std::uint16_t address,
                                         std::uint8_t data) {
  return packet(
      {8, 0, 0x22, bus, slave, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), data});
}

struct plugged_lynx : plugged_device {
  std::shared_ptr<lynx_board> board;

  // A 0xA0 request at `address`, with data or (empty) as the entry request.
  tq::usb::transfer_status load(std::uint32_t address, std::vector<std::uint8_t> data = {}) {
    const tq::usb::setup_packet setup{0x40, lynx_load_request, static_cast<std::uint16_t>(address),
                                      static_cast<std::uint16_t>(address >> 16),
                                      static_cast<std::uint16_t>(data.size())};
    return handle->control(setup, data, request_timeout).status;
  }
  tq::usb::transfer_status send(std::vector<std::uint8_t> bytes) {
    return handle->transfer(lynx_command_out, bytes, request_timeout).status;
  }
  // One packet out and its reply in; a failed exchange fails the test.
  reply command(std::vector<std::uint8_t> bytes) {
    reply answer{};
    EXPECT_EQ(send(std::move(bytes)), tq::usb::transfer_status::ok);
    const auto r = handle->transfer(lynx_reply_in, answer, request_timeout);
    EXPECT_EQ(r.status, tq::usb::transfer_status::ok);
    EXPECT_EQ(r.transferred, lynx_packet_size);
    return answer;
  }
  tq::usb::transfer_result read(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                tq::clock::duration timeout = request_timeout) {
    return handle->transfer(endpoint, buffer, timeout);
  }
  void fpga_write(std::uint16_t address, std::uint8_t value) {
    command(select_fpga());
    EXPECT_EQ(command(write16(0, lynx_board::fpga_slave_default, address, value))[3], 0);
  }
};

class lynx_test : public sim_bus_test {
 protected:
  plugged_lynx plug(lynx_board_options options = {}) {
    options.serial = fresh_serial("LYNXTEST-");
    auto board = std::make_shared<lynx_board>(options);
    return {plug_and_open(board, options.serial), board};
  }
  static lynx_board_options in_firmware(const lynx_model& model = lynx301_model) {
    lynx_board_options options;
    options.model = &model;
    options.in_firmware_mode = true;
    return options;
  }
};

}  // namespace sim::testing
