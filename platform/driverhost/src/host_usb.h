#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "tq/driverhost/framework.h"
#include "tq/driverhost/usb_port.h"

namespace tq::driverhost {

class host_device;
class host_usb_pipe;

// A buffer of the continuous reader. The reader holds one reference while
// a read fills it and its routine runs; a driver that references it keeps it
// from the next read until it lets go. A buffer nobody references is free:
// the last dereference (a copy work item's, usually) takes no lock.
class host_memory final : public memory {
 public:
  explicit host_memory(std::size_t size) : bytes_(size) {}
  void* buffer() override { return bytes_.data(); }
  void reference() override { references_.fetch_add(1, std::memory_order_relaxed); }
  void dereference() override { references_.fetch_sub(1, std::memory_order_acq_rel); }
  // Only the pipe takes a free buffer, under its lock, so a buffer seen
  // free stays free until then; what its last user did with it is done.
  bool free() const { return references_.load(std::memory_order_acquire) == 0; }

 private:
  std::vector<unsigned char> bytes_;
  std::atomic<int> references_{0};
};

class host_usb_pipe final : public usb_pipe {
 public:
  host_usb_pipe(host_device& owner, const pipe_information& information);
  ~host_usb_pipe() override;

  pipe_information information() const override { return information_; }
  void disable_max_packet_size_check() override { max_packet_check_ = false; }
  NTSTATUS configure_continuous_reader(const continuous_reader_config& config) override;
  NTSTATUS start() override;
  void stop_cancelling_sent_io() override;

 private:
  host_memory* take_buffer();
  void submit(host_memory* buffer);
  void read_done(host_memory* buffer, transfer_status status, std::size_t transferred);

  host_device& owner_;
  const pipe_information information_;
  bool max_packet_check_ = true;
  continuous_reader_config reader_{};
  bool configured_ = false;

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::unique_ptr<host_memory>> buffers_;
  bool running_ = false;
  unsigned in_flight_ = 0;
  unsigned routines_running_ = 0;
};

class host_usb_interface final : public usb_interface {
 public:
  host_usb_interface(host_device& owner, const std::vector<pipe_information>& pipes);
  std::uint8_t number_of_configured_pipes() const override { return static_cast<std::uint8_t>(pipes_.size()); }
  usb_pipe* configured_pipe(std::uint8_t index) override;

 private:
  std::vector<std::unique_ptr<host_usb_pipe>> pipes_;
};

class host_usb_target final : public usb_target {
 public:
  explicit host_usb_target(host_device& owner) : owner_(owner) {}
  NTSTATUS select_single_interface(usb_interface** configured) override;
  NTSTATUS send_control_transfer(const setup_packet& setup, void* buffer, std::uint32_t length,
                                 std::uint32_t timeout_ms, std::uint32_t* transferred) override;
  unsigned selections() const { return selections_; }

 private:
  host_device& owner_;
  std::unique_ptr<host_usb_interface> interface_;
  std::atomic<unsigned> selections_{0};
};

}  // namespace tq::driverhost
