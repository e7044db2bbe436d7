#pragma once

// A simulated VKR210 or VKR610 board on the simulated USB bus: its vendor
// requests, its one register space (board registers, channel windows, the
// VKR610's camera module, register hooks, I2C faults) and the frames it
// streams on its bulk-in pipe, with the board faults a test injects.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/module.h"
#include "sim/vkr_board_config.h"
#include "sim/vkr_line_layout.h"
#include "sim/vkr_registers.h"
#include "tq/usb/faults.h"
#include "tq/usb/sim_device.h"

namespace sim {

class vkr_register_space;
class vkr_frame_fifo;
class vkr_burst_engine;

struct vkr_board_options {
  std::string serial;  // the serial-number string; empty: the bus names the board
  // Pipe 0 of interface 0: bulk IN as the driver expects, or the two shapes
  // the driver refuses to start.
  enum class pipe : std::uint8_t { bulk_in, bulk_out, missing };
  vkr_board_options::pipe pipe0 = pipe::bulk_in;
  // 1024 (ping speed code 0) or 512 (speed code 1).
  std::uint16_t max_packet_size = 1024;
  std::uint32_t firmware_version = 0x00010203;
  std::uint16_t fpga_version = 0x0102;
  bool garnet = false;  // VKR210: architecture register 0x0300 instead of Cobalt
  // Frames the FIFO holds before it drops whole frames.
  std::size_t fifo_frames = 8;

  // VKR210 frame source: the test pattern, width x height pixels, at
  // `frame_rate` frames per second of project time (empty: free-running,
  // a frame ready whenever the host reads).
  std::uint16_t width = 640;
  std::uint16_t height = 480;
  std::optional<double> frame_rate = 30.0;
  // The test pattern as `layout_channels` channels of lines instead.
  std::optional<line_layout_options> line_layout;
  std::uint32_t layout_channels = 1;
  // Benchmark mode: the board lays header, footer and trailer into each
  // read and leaves the pixel bytes of the read buffer as they are.
  bool pixels_untouched = false;
  // The trailer's first word 0xDEADBEEF instead of the counter with bit 31
  // inverted.
  bool deadbeef_trailer = false;
};

// Ways to break frames (board faults beside the bus's own).
enum class vkr_frame_fault : std::uint8_t {
  bad_header_signature,
  bad_footer_signature,
  footer_number,  // footer frame number unlike the header's
  declared_size,  // header size unlike the bytes sent
  truncated,      // the frame ends early with a short read
  dropped,        // the frame is made (counted) but never sent
};

class vkr_board : public tq::usb::sim_device {
 public:
  static constexpr std::uint8_t bulk_in_endpoint = 0x81;

  // `carried` is the VKR610's module; the VKR210 carries none. Throws
  // std::invalid_argument for a frame rate not above 0 or an empty FIFO.
  vkr_board(const vkr_board_config& config, vkr_board_options options = {}, std::shared_ptr<module> carried = {});
  ~vkr_board() override;

  const vkr_board_config& config() const { return config_; }
  const std::shared_ptr<module>& carried_module() const { return module_; }

  // The direct I2C entry for test doubles below the client library: the
  // same code and journal entries as requests 5-8.
  i2c_answer i2c_write(std::uint16_t slave, std::uint32_t address, std::span<const std::uint8_t> bytes);
  i2c_answer i2c_read(std::uint16_t slave, std::uint32_t address, std::span<std::uint8_t> out);

  // Test API: registers. Addresses of the board slave's memory or, with a
  // window byte in bits 31..24, of a channel's sensor.
  void set_register(std::uint32_t address, std::span<const std::uint8_t> bytes);
  void set_register_value(std::uint32_t address, std::uint64_t value, unsigned bytes);
  std::vector<std::uint8_t> register_bytes(std::uint32_t address, std::size_t count) const;
  std::uint64_t register_value(std::uint32_t address, unsigned bytes) const;
  // Routes transactions to `slave` starting in first..last to `hook`; the
  // newest hook wins where ranges overlap.
  void add_register_hook(std::uint16_t slave, std::uint32_t first, std::uint32_t last, register_hook hook);
  void add_i2c_fault(i2c_fault fault);
  void clear_i2c_faults();
  // Makes the VKR-217 variant's slave 0x18 answer, its version at 0x10100.
  void add_vkr217(std::uint16_t version);
  // The FPGA's I2C burst-write engine (Garnet's on a Garnet board, else
  // Cobalt's): after a start it reports busy for `reads` status reads
  // (default 1), then sends the burst; a broken engine never finishes.
  void set_burst_busy_reads(std::uint32_t reads);
  void break_burst_engine(bool never_finishes);

  // Test API: requests and frames.
  void set_firmware_version(std::uint32_t version);
  // Requests 2 and 8 answer only this many bytes (empty: all of them).
  void set_short_answer(std::uint8_t request, std::optional<std::uint16_t> bytes);
  // The k-th frame made from now (1: the next) is broken this way.
  void break_frame(vkr_frame_fault fault, std::uint64_t k = 1);
  // Frames k to k + count - 1 made from now are broken this way (every
  // frame from the k-th on when `count` is empty), registered at once:
  // frames the board makes while a test sets up a run open no gap in it.
  void break_frames(vkr_frame_fault fault, std::uint64_t k, std::optional<std::uint64_t> count);
  // Empty: free-running. Throws std::invalid_argument when not above 0.
  void set_frame_rate(std::optional<double> frames_per_second);
  // Playback of the board's recording: while set, every test-pattern frame
  // carries the pixels and line frame number of that earlier frame again;
  // the frame counter and the frame header's number go on.
  void replay_frame(std::optional<std::uint32_t> frame_number);
  // The trailer's counter word of every frame made from now, as the board
  // lays it (its own counter with bit 31 inverted, so 0x80000005 is count
  // 5); empty: the frame counter's again.
  void set_trailer_counter(std::optional<std::uint32_t> word);
  // The text requests 3 and 4 store and answer (256 bytes).
  std::vector<std::uint8_t> text() const;
  std::optional<std::uint32_t> last_reset_value() const;
  bool streaming() const;
  // Frames made since plug (dropped ones included) and dropped by the FIFO
  // or a fault.
  std::uint64_t frames_made() const;
  std::uint64_t frames_dropped() const;

  // Bus faults of this board by request number and at the k-th bulk read
  // from now; std::logic_error while the board is not plugged.
  void fail_request(std::uint8_t request, tq::usb::fault_action action, std::uint64_t times = 1);
  void unplug_at_read(std::uint64_t k);

  // sim_device
  tq::usb::device_descriptors descriptors() const override;
  tq::usb::control_answer control(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> out_data) override;
  tq::usb::bulk_answer bulk_in(std::uint8_t endpoint, std::span<std::uint8_t> buffer) override;
  void reset_pipe(std::uint8_t endpoint) override;
  void unplugged() override;

 private:
  tq::usb::control_answer vendor_request(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> out_data);
  tq::usb::control_answer i2c_write_request(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> data);
  tq::usb::control_answer i2c_read_request(const tq::usb::setup_packet& setup);
  void journal(const i2c_transaction& transaction);
  tq::usb::fault bus_fault() const;
  void start_streaming();
  void stop_streaming();
  // Called with the lock held: makes the frames due by now.
  void make_due_frames();
  // Called with the lock held: the next frame of the test pattern, and one
  // frame of any pixels (null: left untouched) under the frame counter.
  void make_test_frame();
  void make_frame(std::shared_ptr<const std::vector<std::uint16_t>> pixels, std::uint16_t width, std::uint16_t height);
  void take_part(const frame_part& part);
  // Called with the lock held: words of a frame (the test pattern's or a
  // module part's) that the FIFO has let go of, else new ones.
  std::shared_ptr<std::vector<std::uint16_t>> free_frame_words();

  // A copy: callers make variants of the constant configurations on the
  // spot, and the board outlives them. The register space and the burst
  // engine refer to this copy.
  const vkr_board_config config_;
  const vkr_board_options options_;
  const std::shared_ptr<module> module_;
  std::unique_ptr<vkr_register_space> registers_;
  std::unique_ptr<vkr_burst_engine> burst_;

  mutable std::mutex mutex_;
  std::unique_ptr<vkr_frame_fifo> fifo_;
  bool streaming_ = false;
  std::optional<double> frame_rate_;
  std::optional<std::uint32_t> replayed_;
  std::optional<std::uint32_t> trailer_counter_;
  tq::clock::time_point next_frame_{};
  std::uint64_t frames_made_ = 0;
  struct frame_fault_run {
    std::uint64_t first;  // frame counters, both included
    std::uint64_t last;
    vkr_frame_fault fault;
  };
  std::vector<frame_fault_run> frame_faults_;
  std::vector<std::uint16_t> pattern_scratch_;  // the line layout's test pattern, laid out anew each frame
  // The words of the frames (test pattern or module parts), reused: a
  // frame's megabytes are not allocated and faulted in anew each frame.
  std::vector<std::shared_ptr<std::vector<std::uint16_t>>> frame_words_;
  std::uint32_t firmware_version_;
  std::optional<std::uint16_t> short_firmware_;
  std::optional<std::uint16_t> short_read_;
  std::vector<std::uint8_t> text_;
  std::uint32_t read_address_ = 0;
  std::uint32_t write_result_ = 0;
  std::optional<std::uint32_t> reset_value_;
  std::uint64_t part_listener_ = 0;
};

}  // namespace sim
