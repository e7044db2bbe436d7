#pragma once

// A simulated LYNX100 or LYNX301 board on the simulated USB bus. It comes up
// in boot mode, as a real board does: its USB controller takes a firmware
// image through vendor request 0xA0 into a load memory and switches to
// firmware mode after the entry request and a restart delay. In firmware
// mode it takes 512-byte command packets on 0x03 and queues one reply each
// for 0x84: the firmware version, the FPGA and sensor register files over
// I2C, the bus selection. The FPGA streams frames on 0x81 while its preview
// register holds 2, paced by its frame period on the project clock.
//
// A frame is one transfer of FrameSize + 512 rounded up to 1024 bytes:
// a header block (u32 FrameSize at 0, u16 line bytes at 4, "LYNX" at 12,
// image bytes 0..511 at 512), the rest of the image and zero padding. With
// markers on, the image starts with lynx_start_marker and ends with
// lynx_end_marker (4 bytes at 8 bits, 8 otherwise). Sample (x, y) of frame
// f is (x + y * width + f) mod 2^bits, little-endian, in 1, 2 or 4 bytes.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/lynx_model.h"
#include "tq/clock.h"
#include "tq/usb/sim_device.h"

namespace sim {

class lynx_frame_source;

// Marker bytes: the first 4 (8 bits) or 8 bytes of these.
inline constexpr std::array<std::uint8_t, 8> lynx_start_marker{0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
inline constexpr std::array<std::uint8_t, 8> lynx_end_marker{0x0F, 0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F, 0x7F};

struct lynx_board_options {
  const lynx_model* model = &lynx301_model;
  std::string serial;             // empty: the bus names the board
  bool in_firmware_mode = false;  // plugged as if the firmware ran already
  tq::clock::duration restart_delay = std::chrono::milliseconds(1000);
  bool refuse_entry = false;
  // After the entry request: unplug, then plug under the same path once the
  // restart delay passed, instead of switching in place.
  bool reenumerate = false;
  // Benchmark mode: the board writes the header fields and leaves every
  // other byte of the read buffer as it is.
  bool pixels_untouched = false;

  std::uint8_t firmware_version = 0x12;
  std::uint8_t fpga_version = 0x21;
  std::uint16_t width = 1280;
  std::uint16_t height = 800;
  std::uint8_t bit_depth_code = 6;         // 16 bits
  std::uint32_t frame_period = 1'666'667;  // 50 MHz counts; 0: as fast as read
  bool markers = false;
  std::uint8_t sensor_slave = 0x1A;
};

// Header fields a fault puts into frames in place of the true ones.
struct lynx_header_fault {
  std::optional<std::uint32_t> frame_size{};
  std::optional<std::uint16_t> line_bytes{};
  bool bad_signature = false;
};

enum class lynx_mode : std::uint8_t { boot, restarting, firmware };

class lynx_board : public tq::usb::sim_device, public std::enable_shared_from_this<lynx_board> {
 public:
  static constexpr std::uint8_t fpga_slave_default = 0x20;

  explicit lynx_board(lynx_board_options options = {});
  ~lynx_board() override;

  const lynx_model& model() const { return *options_.model; }
  lynx_mode mode() const;

  // ---- settings (FPGA registers where the board keeps them) -----------
  void set_firmware_version(std::uint8_t version);
  void set_fpga_version(std::uint8_t version);
  void set_image_size(std::uint16_t width, std::uint16_t height);
  void set_bit_depth_code(std::uint8_t code);
  void set_frame_period(std::uint32_t period);
  void set_markers(bool on);
  void set_sensor_slave(std::uint8_t slave);
  std::uint8_t fpga_register(std::uint16_t address) const;
  void set_fpga_register(std::uint16_t address, std::uint8_t value);
  std::uint8_t sensor_register(std::uint16_t address) const;
  void set_sensor_register(std::uint16_t address, std::uint8_t value);
  std::uint8_t fpga_slave() const;

  // ---- boot loader -----------------------------------------------------
  // Data of the 0xA0 requests by address, runs written back to back joined.
  std::map<std::uint32_t, std::vector<std::uint8_t>> load_memory() const;
  std::optional<std::uint32_t> entry_address() const;
  std::uint64_t load_requests() const;  // data and entry requests taken
  void set_refuse_entry(bool refuse);

  // ---- frames ------------------------------------------------------------
  std::uint64_t frames_made() const;     // since plug, dropped ones included
  std::uint64_t frames_dropped() const;  // made and never begun

  // ---- board faults (beside the bus's own) -----------------------------
  // The next `times` packets of the command (0: every one) answer status 2
  // with `detail`.
  void fail_command(std::uint8_t command, std::uint8_t detail, std::uint64_t times = 0);
  // The next `frames` frames begun carry these header fields.
  void corrupt_headers(lynx_header_fault fault, std::uint64_t frames = 1);
  // The k-th frame begun from now (1: the next) ends after `length` bytes.
  void truncate_frame(std::size_t length, std::uint64_t k = 1);
  void clear_faults();

  // sim_device
  tq::usb::device_descriptors descriptors() const override;
  tq::usb::control_answer control(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> out_data) override;
  tq::usb::bulk_answer bulk_in(std::uint8_t endpoint, std::span<std::uint8_t> buffer) override;
  tq::usb::bulk_answer bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) override;
  void reset_pipe(std::uint8_t endpoint) override;
  // Unplugged by anyone but its own re-enumeration, it loses power and
  // comes back in boot mode.
  void unplugged() override;

 private:
  struct command_fault {
    std::uint8_t command;
    std::uint8_t detail;
    std::uint64_t left;  // 0: every one
  };

  // Firmware mode comes once the restart delay passed.
  void settle_mode() const;
  tq::usb::control_answer load(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> data);
  void start_restart();
  void reenumerate();
  std::array<std::uint8_t, lynx_packet_size> answer(std::span<const std::uint8_t> packet);
  std::optional<std::uint8_t> injected_failure(std::uint8_t command);
  // A transfer on bus 0 (FPGA) or 3 (sensor); nothing when the target is not
  // selected or the slave is absent.
  std::optional<std::uint8_t> i2c(bool read, std::uint8_t bus, std::uint8_t slave, std::uint16_t address,
                                  std::uint8_t data);
  void write_fpga(std::uint16_t address, std::uint8_t value);
  void write_le32(std::uint16_t address, std::uint32_t value);
  void start_frames();

  const lynx_board_options options_;
  mutable std::mutex mutex_;
  mutable lynx_mode mode_;
  tq::clock::time_point firmware_at_{};
  bool refuse_entry_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> load_memory_;
  std::optional<std::uint32_t> entry_address_;
  std::uint64_t load_requests_ = 0;

  std::uint8_t firmware_version_;
  std::uint16_t width_;
  std::uint16_t height_;
  bool markers_;
  std::uint8_t fpga_slave_ = fpga_slave_default;
  std::uint8_t sensor_slave_;
  enum class target : std::uint8_t { none, fpga, sensor } selected_ = target::none;
  std::vector<std::uint8_t> fpga_registers_;
  std::vector<std::uint8_t> sensor_registers_;
  std::deque<std::array<std::uint8_t, lynx_packet_size>> replies_;
  std::vector<command_fault> command_faults_;
  std::unique_ptr<lynx_frame_source> frames_;

  bool reenumerating_ = false;
  std::thread reenumeration_;
};

}  // namespace sim
