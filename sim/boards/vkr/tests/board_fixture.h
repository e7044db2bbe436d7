#pragma once

// Boards plugged into the simulated bus for tests, opened below any driver:
// vendor requests and bulk reads go straight through the bus.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "devpipe/devpipe_ioctl.h"
#include "sim/vkr_board.h"
#include "tq/clock.h"
#include "tq/usb/events.h"
#include "tq/usb/sim_bus.h"

namespace sim::testing {

struct plugged_board {
  std::shared_ptr<vkr_board> board;
  std::string path;
  std::shared_ptr<tq::usb::device_handle> handle;

  // A vendor request of the devpipe table with its own request type.
  tq::usb::transfer_result request(
      std::uint8_t request, std::uint16_t value, std::uint16_t index, std::span<std::uint8_t> data,
      tq::clock::duration timeout = std::chrono::milliseconds(DEVPIPE_REQUEST_TIMEOUT_MS)) {
    const tq::usb::setup_packet setup{devpipe_request_type(request), request, value, index,
                                      static_cast<std::uint16_t>(data.size())};
    return handle->control(setup, data, timeout);
  }
  // The default time-out is long in project time: the clock runs fast, and
  // a module renders its first frame in real time.
  tq::usb::transfer_result read(std::span<std::uint8_t> buffer, tq::clock::duration timeout = std::chrono::hours(1)) {
    return handle->transfer(vkr_board::bulk_in_endpoint, buffer, timeout);
  }
};

class board_test : public ::testing::Test {
 protected:
  // Plugs a board and opens it; the serial tells the boards of one test apart.
  plugged_board plug(const vkr_board_config& config, vkr_board_options options = {},
                     std::shared_ptr<module> carried = {}) {
    static std::atomic<int> next{1};
    options.serial = "VKRTEST-" + std::to_string(next++);
    plugged_board plugged;
    plugged.board = std::make_shared<vkr_board>(config, options, std::move(carried));
    plugged.path = bus().plug(plugged.board);
    for (const auto& device : tq::usb::present_devices()) {
      if (device->descriptors().serial != options.serial) continue;
      tq::usb::transfer_status status{};
      plugged.handle = device->open(status);
      EXPECT_EQ(status, tq::usb::transfer_status::ok);
    }
    EXPECT_NE(plugged.handle, nullptr) << "the plugged board is no present device";
    return plugged;
  }

  static tq::usb::sim_bus& bus() { return tq::usb::sim_bus::instance(); }
  static tq::usb::journal& journal() { return bus().journal(); }

  void TearDown() override {
    bus().unplug_all();
    bus().faults().clear();
    journal().clear();
  }

  tq::clock::scoped_scale fast_clock_{0.001};
};

inline std::vector<std::uint8_t> le(std::uint64_t value, unsigned count) {
  std::vector<std::uint8_t> bytes(count);
  for (unsigned i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

}  // namespace sim::testing
