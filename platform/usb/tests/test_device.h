/*
 * Gives tests a device with fixed control answers and scripted IN data, and a guard that keeps it
 * on the bus for one scope. A test pushes chunks, the bus takes them out through bulk_in, and what
 * the host sends can be read back with written(). One mutex guards the queue, the last bytes
 * written and the reset count, since a test may push from one thread while a transfer runs on
 * another.
 */
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "tq/usb/sim_bus.h"

// A small simulated device for the layer's tests: bulk IN 0x81 and OUT 0x02
// (512 bytes), interrupt IN 0x83; control request 1 answers "abcd", 2 takes
// data, 3 stalls, 4 NAKs; IN data is what the test pushes.
namespace tq::usb::testing {

inline constexpr std::uint16_t kite_product_id = 0x01B1;

class test_device : public sim_device {
 public:
  explicit test_device(std::uint16_t product_id = kite_product_id, std::string serial = {},
                       usb_speed speed = usb_speed::high)
      : product_id_(product_id), serial_(std::move(serial)), speed_(speed) {}

  device_descriptors descriptors() const override {
    device_descriptors d;
    d.vendor_id = vkr_vendor_id;
    d.product_id = product_id_;
    d.serial = serial_;
    d.speed = speed_;
    // Address, type, largest packet and interval. Tests query pipes by index, so the order
    // matters: index 0 is 0x81 and index 2 is 0x83.
    d.endpoints = {{0x81, transfer_type::bulk, 512, 0},
                   {0x02, transfer_type::bulk, 512, 0},
                   {0x83, transfer_type::interrupt, 64, 1}};
    return d;
  }

  control_answer control(const setup_packet& setup, std::span<const std::uint8_t> out_data) override {
    switch (setup.request) {
      case 1:
        return control_answer::ok({'a', 'b', 'c', 'd'});
      case 2: {
        std::lock_guard lock(mutex_);
        written_.assign(out_data.begin(), out_data.end());
        return control_answer::ok();
      }
      case 4:
        return control_answer::nak();
      // Request 3 and any request not listed end here.
      default:
        return control_answer::stall();
    }
  }

  // The endpoint is ignored, so 0x81 and 0x83 drain the same queue. A chunk larger than the buffer
  // is split: 10 bytes read with a buffer of 4 give 4, 4 and 2. Two chunks are never joined in one
  // transfer.
  bulk_answer bulk_in(std::uint8_t, std::span<std::uint8_t> buffer) override {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return bulk_answer::nak();
    auto& chunk = pending_.front();
    const std::size_t n = std::min(buffer.size(), chunk.size());
    std::copy_n(chunk.begin(), n, buffer.begin());
    chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    // An empty chunk is also removed here after giving a transfer of 0 bytes, so it can serve as a
    // zero-length packet.
    if (chunk.empty()) pending_.pop_front();
    return bulk_answer::data(n);
  }

  bulk_answer bulk_out(std::uint8_t, std::span<const std::uint8_t> data) override {
    std::lock_guard lock(mutex_);
    // Replaces the earlier content, so written() shows only the last transfer, whether it came by
    // bulk or by control request 2.
    written_.assign(data.begin(), data.end());
    return bulk_answer::data(data.size());
  }

  void reset_pipe(std::uint8_t) override {
    std::lock_guard lock(mutex_);
    ++resets_;
  }

  // Data for the next IN transfers, one chunk per transfer at most.
  void push(std::vector<std::uint8_t> chunk) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(chunk));
    }
    // Called after the lock is released, because the reader it wakes needs the same mutex in
    // bulk_in.
    notify();
  }

  // Board-level journal entries, as a simulated board adds them.
  void report_i2c(bool read, std::uint16_t slave, std::uint32_t address, std::vector<std::uint8_t> bytes,
                  std::uint32_t result) {
    journal_i2c(read, slave, address, std::move(bytes), result);
  }
  void report_anomaly(std::string text) { journal_anomaly(std::move(text)); }

  std::vector<std::uint8_t> written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }
  int resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
  }

 private:
  const std::uint16_t product_id_;
  const std::string serial_;
  const usb_speed speed_;
  mutable std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> pending_;
  std::vector<std::uint8_t> written_;
  int resets_ = 0;
};

// Plugs a device for one test and unplugs it at the end.
class plugged {
 public:
  explicit plugged(std::shared_ptr<sim_device> device, const std::string& serial = {})
      : device_(std::move(device)), path_(sim_bus::instance().plug(device_, serial)) {}
  // The result is ignored, since the board may already have been unplugged by a fault.
  ~plugged() { sim_bus::instance().unplug(path_); }
  // A copy would unplug the same path a second time.
  plugged(const plugged&) = delete;
  plugged& operator=(const plugged&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::shared_ptr<sim_device> device_;
  // Kept here as a copy, so path() still answers after the bus has dropped the device.
  std::string path_;
};

}  // namespace tq::usb::testing
