#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <thread>

#include "sim_port.h"
#include "tq/usb/faults.h"
#include "tq/usb/sim_device.h"
#include "tq/usb/usb_device.h"

// An opened simulated device: transfers run on the caller's thread, waiting
// on the port; asynchronous reads run in order on one reader thread.
namespace tq::usb {

class sim_handle final : public device_handle {
 public:
  sim_handle(std::shared_ptr<sim_device> device, std::shared_ptr<sim_port> port);
  ~sim_handle() override;

  transfer_result control(const setup_packet& setup, std::span<std::uint8_t> data,
                          tq::clock::duration timeout) override;
  transfer_result transfer(std::uint8_t endpoint, std::span<std::uint8_t> data, tq::clock::duration timeout) override;
  transfer_status reset_pipe(std::uint8_t endpoint) override;
  transfer_status submit_read(std::uint8_t endpoint, std::span<std::uint8_t> buffer, completion done) override;
  void cancel_reads(std::uint8_t endpoint) override;

 private:
  struct read_request {
    std::uint8_t endpoint;
    std::span<std::uint8_t> buffer;
    completion done;
    std::atomic<bool> cancelled{false};
  };
  // Shared with the reader thread, which may outlive the handle when the
  // last reference goes inside a completion.
  struct reader_state {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<read_request>> queue;  // the front one is being served
    bool stopping = false;
    bool idle = false;  // the reader waits for a read: a submit wakes it
    std::thread thread;
  };

  // What the bus's faults do before the device is asked: a result that ends
  // the transfer, and a limit on the bytes it moves.
  struct fault_outcome {
    std::optional<transfer_result> result;
    std::optional<std::size_t> limit;
  };
  fault_outcome apply_faults(transfer_kind kind, std::uint8_t endpoint, std::uint8_t request,
                             tq::clock::duration timeout, const std::atomic<bool>* cancelled);
  transfer_result bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, tq::clock::duration timeout,
                       const std::atomic<bool>* cancelled);
  transfer_result ask_until_done(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                 std::optional<tq::clock::time_point> deadline, const std::atomic<bool>* cancelled);
  void journal_bulk(std::uint8_t endpoint, std::span<const std::uint8_t> data, std::size_t requested,
                    const transfer_result& result);
  static void serve_reads(std::shared_ptr<reader_state> state, sim_handle* handle);

  std::shared_ptr<sim_device> device_;
  std::shared_ptr<sim_port> port_;
  std::shared_ptr<reader_state> reader_;
};

}  // namespace tq::usb
