#pragma once

// A simulated KITE sensor evaluation board on the simulated USB bus: its
// vendor requests 0xF2..0xFD, the board FPGA (answer tables per FPGA
// address, the effects of the command records, the DVI register image, the
// serial bridge), the EEPROM and sensor on its I2C bus, and the frames it
// streams on its bulk-in pipe, with the board faults a test injects.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/kite_board_config.h"
#include "tq/clock.h"
#include "tq/usb/sim_device.h"

namespace sim {

class kite_fpga;
class kite_i2c_bus;
class kite_frame_source;

enum class kite_adjust_layout : std::uint8_t {
  none,
  layout1,  // 16 bytes at 0x1F80
  layout2,  // 112 bytes at 0x3F80
};

struct kite_board_options {
  std::string serial;  // the serial-number string; empty: the bus names the board
  std::uint16_t product_id = kite_product_id;
  std::uint8_t kind = kite_kind::kite2;
  // Empty: super speed for a KITE3, high speed for every other kind.
  std::optional<tq::usb::usb_speed> speed;
  bool interrupt_in = false;      // an interrupt IN endpoint beside the two bulk ones
  bool foreign_endpoint = false;  // an isochronous IN endpoint too: opening must fail

  std::array<std::uint8_t, 4> rtl{'2', '3', '0', 'V'};
  bool gs_extension = false;  // a G/S extension board: 'I','S','A','S' at address 0x11
  std::array<std::uint8_t, 2> fpga_version{3, 12};
  std::uint8_t firmware_major = 6;
  std::uint8_t firmware_minor = 20;
  kite_adjust_layout adjust_layout = kite_adjust_layout::layout2;
  // Empty: 0x72 (behind each DVI channel) on a KITE-F1, else 0x20.
  std::optional<std::uint8_t> sensor_slave;

  // Frames: width x height 16-bit pixels; the data size command answers
  // width x height x 2 unless given. Frames come at `frame_rate` per second
  // of project time, or whenever the host reads when empty.
  std::uint16_t width = 640;
  std::uint16_t height = 480;
  std::optional<std::uint32_t> data_size;
  std::optional<double> frame_rate = 30.0;
  // Frames the board holds while the host does not read; older ones are
  // dropped (their counter values are skipped). The largest size_t holds
  // every frame.
  std::size_t buffered_frames = 4;
  // Benchmark mode: the board writes only the frame counter and leaves the
  // other bytes of the read buffer as they are.
  bool pixels_untouched = false;
  // Each frame ends after its data size, without the zero tail that pads it
  // to whole 1024-byte blocks, as some boards send it.
  bool unpadded = false;
};

// An FPGA command record as sent: {command, p0, p1, p2, p3}.
struct kite_record {
  std::uint8_t command = 0;
  std::array<std::uint8_t, 4> p{};

  bool operator==(const kite_record&) const = default;
};

// What the FPGA saw, in order: records, fetches (command and the answer's
// four bytes in p, with the status byte) and DVI pages taken on bulk OUT
// (command 0xCA, p = {target, page address high, middle, low}). Each with
// the FPGA address and DVI channel (1..4) in force.
struct kite_fpga_event {
  enum class kind : std::uint8_t { record, fetch, dvi_page };
  kind what = kind::record;
  std::uint8_t fpga_address = 0;
  std::uint8_t dvi_channel = 1;
  kite_record record{};
  std::uint8_t status = 0;

  bool operator==(const kite_fpga_event&) const = default;
};

enum class kite_capture_mode : std::uint8_t { idle, one_frame, continuous };

class kite_board : public tq::usb::sim_device {
 public:
  static constexpr std::uint8_t bulk_in_endpoint = 0x81;
  static constexpr std::uint8_t bulk_out_endpoint = 0x02;
  static constexpr std::uint8_t interrupt_in_endpoint = 0x83;
  static constexpr std::uint8_t foreign_endpoint = 0x84;
  static constexpr std::size_t bulk_block = 1024;  // frames go out in whole blocks
  static constexpr std::size_t dvi_page_size = 256;

  // Throws std::invalid_argument for a frame rate not above 0 (or too high
  // for the clock's resolution), no buffered frame, or a geometry whose
  // bytes do not fit the 32-bit data size.
  explicit kite_board(kite_board_options options = {});
  ~kite_board() override;

  const kite_board_options& options() const { return options_; }

  // ---- answers --------------------------------------------------------
  // The kind command 0x30 answers on the channel addresses; with
  // `only_at_probe` those answer 0 and only the probe address 0x13 names it.
  void set_board_kind(std::uint8_t kind, bool only_at_probe = false);
  // Any answer of any FPGA address (d0..d3 of a ReadFPGA).
  void set_answer(std::uint8_t fpga_address, std::uint8_t command, std::array<std::uint8_t, 4> data);
  std::array<std::uint8_t, 4> answer(std::uint8_t fpga_address, std::uint8_t command) const;
  void set_firmware_version(std::uint8_t major, std::uint8_t minor);
  void set_status_byte(std::uint8_t status);  // request 0xF9
  // The frame geometry: both the answers of 0x85 / 0x87 and the frames
  // made from now. A size of 0 makes no frames.
  void set_image_size(std::uint16_t width, std::uint16_t height);
  void set_data_size(std::uint32_t bytes);
  // Empty: free-running. Throws std::invalid_argument when not above 0.
  void set_frame_rate(std::optional<double> frames_per_second);
  // The category bit that makes a three-wire record a read (default 0x80).
  void set_three_wire_read_bit(std::uint8_t bit);

  // ---- state ----------------------------------------------------------
  std::uint8_t fpga_address() const;
  std::uint8_t dvi_channel() const;  // 1..4
  std::vector<kite_fpga_event> events() const;
  std::vector<kite_record> records() const;  // the records of events(), alone
  void clear_events();
  std::optional<kite_record> last_record(std::uint8_t command) const;
  // The last of the interface-mode records 0x41..0x47 and 0xD4.
  std::optional<kite_record> interface_mode() const;
  std::optional<std::uint16_t> cpu_reset_value() const;  // request 0xF6
  std::optional<std::uint16_t> transfer_bit() const;     // request 0xF4
  std::uint64_t fifo_resets() const;                     // request 0xFD
  kite_capture_mode capture_mode() const;
  std::uint64_t frames_sent() const;  // begun on bulk IN since plug
  // The DVI register image of one FPGA address and DVI channel (1..4):
  // byte writes 0xC8/0xC9 and bulk pages land here.
  std::map<std::uint16_t, std::uint8_t> dvi_image(std::uint8_t fpga_address, std::uint8_t dvi_channel) const;

  // ---- I2C devices ----------------------------------------------------
  std::vector<std::uint8_t> eeprom(std::uint16_t address, std::size_t count) const;
  void set_eeprom(std::uint16_t address, std::span<const std::uint8_t> bytes);
  // The sensor's register file (of a DVI channel 1..4 on a KITE-F1).
  std::uint8_t sensor_register(std::uint16_t address, std::uint8_t dvi_channel = 1) const;
  void set_sensor_register(std::uint16_t address, std::uint8_t value, std::uint8_t dvi_channel = 1);
  std::uint8_t sensor_slave() const;

  // ---- board faults (beside the bus's own) ----------------------------
  // ReadFPGA of the command (at the address, or any) answers status 0x11.
  void fail_fetch(std::uint8_t command, std::optional<std::uint8_t> fpga_address = {});
  // I2C requests to the slave (at the register, or any) answer 0x11.
  void fail_i2c(std::uint8_t slave, std::optional<std::uint16_t> reg = {});
  // Stage 2 of request 0xFA answers this response code (0: none).
  void set_pass_through_code(std::uint8_t code);
  // The k-th frame begun from now (1: the next) carries only `length` bytes.
  void short_frame(std::size_t length, std::uint64_t k = 1);
  void clear_faults();

  // sim_device
  tq::usb::device_descriptors descriptors() const override;
  tq::usb::control_answer control(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> out_data) override;
  tq::usb::bulk_answer bulk_in(std::uint8_t endpoint, std::span<std::uint8_t> buffer) override;
  tq::usb::bulk_answer bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) override;
  void reset_pipe(std::uint8_t endpoint) override;

 private:
  tq::usb::control_answer vendor_request(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> out_data);
  tq::usb::control_answer i2c_request(const tq::usb::setup_packet& setup);
  tq::usb::control_answer pass_through(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> out_data);
  void journal_i2c_access(bool read, std::uint8_t slave, std::uint16_t reg, std::uint8_t value, bool ok);

  const kite_board_options options_;
  mutable std::mutex mutex_;
  std::unique_ptr<kite_i2c_bus> i2c_;
  std::unique_ptr<kite_fpga> fpga_;
  std::unique_ptr<kite_frame_source> frames_;
  std::array<std::uint8_t, 2> firmware_;
  std::uint8_t status_byte_ = 0;
  std::optional<std::uint16_t> cpu_reset_value_;
  std::optional<std::uint16_t> transfer_bit_;
  std::uint64_t fifo_resets_ = 0;
  std::uint8_t pass_through_code_ = 0;
  std::vector<std::uint8_t> pass_through_reply_;  // stage 2's data after stage 1
};

}  // namespace sim
