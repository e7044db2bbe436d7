#pragma once

// The board FPGA of a simulated KITE board: the answer tables of each FPGA
// address, what each command record does (address and DVI channel
// selection, capture control, interface mode and power records, three-wire
// and serial-bridge access to the sensor, the DVI register image and its
// bulk pages) and the event list of everything it saw.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/kite_board.h"

namespace sim {

class kite_i2c_bus;
class kite_frame_source;

class kite_fpga {
 public:
  using anomaly_reporter = std::function<void(std::string)>;

  kite_fpga(const kite_board_options& options, kite_i2c_bus& i2c, kite_frame_source& frames, anomaly_reporter anomaly);

  struct fetch_answer {
    std::array<std::uint8_t, 4> data{};
    std::uint8_t status = 0;
  };
  fetch_answer fetch(std::uint8_t command);
  void apply(const kite_record& record);
  // A bulk-OUT page under the page the last 0xCA record announced.
  void take_page(std::span<const std::uint8_t> bytes);

  void set_answer(std::uint8_t fpga_address, std::uint8_t command, std::array<std::uint8_t, 4> data);
  std::array<std::uint8_t, 4> answer(std::uint8_t fpga_address, std::uint8_t command) const;
  // The same answer on the four channel addresses.
  void set_channel_answer(std::uint8_t command, std::array<std::uint8_t, 4> data);
  void set_three_wire_read_bit(std::uint8_t bit) { three_wire_read_bit_ = bit; }
  void fail_fetch(std::uint8_t command, std::optional<std::uint8_t> fpga_address);
  void clear_faults() { fetch_faults_.clear(); }

  std::uint8_t fpga_address() const { return fpga_address_; }
  std::uint8_t dvi_channel() const { return dvi_channel_; }
  const std::vector<kite_fpga_event>& events() const { return events_; }
  void clear_events() { events_.clear(); }
  std::optional<kite_record> last_record(std::uint8_t command) const;
  std::optional<kite_record> interface_mode() const { return interface_mode_; }
  std::map<std::uint16_t, std::uint8_t> dvi_image(std::uint8_t fpga_address, std::uint8_t dvi_channel) const;

 private:
  void note(kite_fpga_event::kind what, const kite_record& record, std::uint8_t status = 0);
  void three_wire(const kite_record& record);
  void bridge(const kite_record& record);
  void run_bridge_transfer(std::uint8_t command, std::span<const std::uint8_t> bytes);
  void capture(std::uint8_t code);
  void write_dvi(std::uint16_t address, std::uint8_t value);

  kite_i2c_bus& i2c_;
  kite_frame_source& frames_;
  anomaly_reporter anomaly_;
  std::map<std::uint8_t, std::map<std::uint8_t, std::array<std::uint8_t, 4>>> answers_;
  std::vector<std::pair<std::uint8_t, std::optional<std::uint8_t>>> fetch_faults_;  // command, address
  std::uint8_t fpga_address_ = 0;
  std::uint8_t dvi_channel_ = 1;
  std::uint8_t three_wire_read_bit_ = 0x80;
  std::vector<kite_fpga_event> events_;
  std::map<std::uint8_t, kite_record> last_records_;
  std::optional<kite_record> interface_mode_;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::map<std::uint16_t, std::uint8_t>> dvi_images_;
  std::optional<std::uint16_t> pending_page_;  // DVI address of the page announced by 0xCA
  // The serial-bridge transfer being assembled: its command and data bytes.
  std::optional<std::uint8_t> bridge_command_;
  std::vector<std::uint8_t> bridge_bytes_;
};

}  // namespace sim
