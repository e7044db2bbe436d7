#pragma once

// A simulated KITE board plugged into the simulated bus and opened below any
// driver: its vendor requests and pipes straight through the bus, shaped as
// the transport sends them (64-byte data stages).

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include "sim/kite_board.h"
#include "sim_bus_test.h"

namespace sim::testing {

// Time-outs are long in project time: the clock runs fast, so a busy
// machine must not turn real-time delays into time-outs.
inline constexpr std::chrono::hours request_timeout{1};

struct plugged_kite : plugged_device {
  std::shared_ptr<kite_board> board;

  // A vendor IN request with a 64-byte data stage.
  std::vector<std::uint8_t> in(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                               tq::usb::transfer_status expected = tq::usb::transfer_status::ok) {
    std::vector<std::uint8_t> data(64, 0);
    const auto r = handle->control({0xC0, request, value, index, 64}, data, request_timeout);
    EXPECT_EQ(r.status, expected) << "request " << int(request);
    return data;
  }
  // A vendor OUT request with the given data stage (none when empty).
  tq::usb::transfer_status out(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                               std::vector<std::uint8_t> data = {}) {
    const auto r =
        handle->control({0x40, request, value, index, static_cast<std::uint16_t>(data.size())}, data, request_timeout);
    return r.status;
  }
  void send(const kite_record& r) {
    std::vector<std::uint8_t> data(64, 0);
    data[0] = r.command;
    std::copy(r.p.begin(), r.p.end(), data.begin() + 1);
    EXPECT_EQ(out(0xF5, 0, 0, data), tq::usb::transfer_status::ok);
  }
  // ReadFPGA: d0..d3 and the status byte.
  std::array<std::uint8_t, 5> fetch(std::uint8_t command) {
    const auto reply = in(0xF2, static_cast<std::uint16_t>(command << 8), 0);
    return {reply[0], reply[1], reply[2], reply[3], reply[4]};
  }
  tq::usb::transfer_result read(std::span<std::uint8_t> buffer, tq::clock::duration timeout = request_timeout) {
    return handle->transfer(kite_board::bulk_in_endpoint, buffer, timeout);
  }
};

class kite_test : public sim_bus_test {
 protected:
  plugged_kite plug(kite_board_options options = {}) {
    options.serial = fresh_serial("KITETEST-");
    auto board = std::make_shared<kite_board>(options);
    return {plug_and_open(board, options.serial), board};
  }
};

}  // namespace sim::testing
