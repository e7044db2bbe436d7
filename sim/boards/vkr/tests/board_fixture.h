#pragma once

// Boards plugged into the simulated bus for tests, opened below any driver:
// vendor requests and bulk reads go straight through the bus.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include "devpipe/devpipe_ioctl.h"
#include "sim/vkr_board.h"
#include "sim_bus_test.h"

namespace sim::testing {

struct plugged_board : plugged_device {
  static tq::clock::duration real_minute() {
    return std::chrono::duration_cast<tq::clock::duration>(std::chrono::duration<double>(60.0 / tq::clock::scale()));
  }

  std::shared_ptr<vkr_board> board;

  // A vendor request of the devpipe table with its own request type.
  tq::usb::transfer_result request(
      std::uint8_t request, std::uint16_t value, std::uint16_t index, std::span<std::uint8_t> data,
      tq::clock::duration timeout = std::chrono::milliseconds(DEVPIPE_REQUEST_TIMEOUT_MS)) {
    const tq::usb::setup_packet setup{devpipe_request_type(request), request, value, index,
                                      static_cast<std::uint16_t>(data.size())};
    return handle->control(setup, data, timeout);
  }
  // The default time-out is a minute of real time, however fast the clock
  // runs: a module renders its frames in real time, and slowly under a
  // sanitizer on a loaded machine.
  tq::usb::transfer_result read(std::span<std::uint8_t> buffer, tq::clock::duration timeout = real_minute()) {
    return handle->transfer(vkr_board::bulk_in_endpoint, buffer, timeout);
  }
};

class board_test : public sim_bus_test {
 protected:
  // Plugs a board and opens it.
  plugged_board plug(const vkr_board_config& config, vkr_board_options options = {},
                     std::shared_ptr<module> carried = {}) {
    options.serial = fresh_serial("VKRTEST-");
    auto board = std::make_shared<vkr_board>(config, options, std::move(carried));
    return {plug_and_open(board, options.serial), board};
  }

  static tq::usb::journal& journal() { return bus().journal(); }
};

// One whole frame as the bus delivers it, in reads of `read_size`.
inline std::vector<std::uint8_t> read_frame(plugged_board& plugged, std::size_t read_size,
                                            std::vector<std::size_t>* reads = nullptr) {
  std::vector<std::uint8_t> frame;
  std::vector<std::uint8_t> buffer(read_size);
  for (;;) {
    const auto result = plugged.read(buffer);
    EXPECT_EQ(result.status, tq::usb::transfer_status::ok);
    if (!result.ok()) return frame;
    if (reads) reads->push_back(result.transferred);
    frame.insert(frame.end(), buffer.begin(), buffer.begin() + result.transferred);
    if (result.transferred < read_size) return frame;
  }
}

inline std::vector<std::uint8_t> le(std::uint64_t value, unsigned count) {
  std::vector<std::uint8_t> bytes(count);
  for (unsigned i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

}  // namespace sim::testing
