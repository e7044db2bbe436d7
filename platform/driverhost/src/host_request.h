#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tq/driverhost/framework.h"

namespace tq::driverhost {

class host_file;
class host_device;

// One buffered I/O control: the system buffer (input copied in, the rest
// zero), completion exactly once with the output copied back, and the
// packet-level pending with its cancel routine.
class host_request final : public request, public std::enable_shared_from_this<host_request> {
 public:
  using completion_hook = std::function<void(NTSTATUS status, std::uint64_t information)>;

  host_request(std::shared_ptr<host_file> file, std::uint32_t code, const void* input, std::size_t input_length,
               void* output, std::size_t output_length, const void* overlapped_tag, completion_hook hook);

  std::uint32_t code() const override { return code_; }
  file_object& file() override;
  NTSTATUS retrieve_input_buffer(std::size_t minimum, void** buffer, std::size_t* length) override;
  NTSTATUS retrieve_output_buffer(std::size_t minimum, void** buffer, std::size_t* length) override;
  void complete(NTSTATUS status, std::uint64_t information) override;
  void mark_pending(cancel_routine routine) override;
  bool clear_cancel_routine() override;
  void release_cancel_lock() override;

  // The caller's side.
  bool completed() const;
  NTSTATUS status() const;
  std::uint64_t information() const;
  void wait() const;
  // Cancels as the I/O manager does: runs the cancel routine when one is
  // set, else remembers the cancel for the moment the request is pended.
  void cancel();
  // After the dispatch callback returned: a cancel that came too early runs now.
  void after_dispatch();
  std::thread::id issuer() const { return issuer_; }
  const void* overlapped_tag() const { return overlapped_tag_; }
  host_device& owner();

 private:
  std::shared_ptr<host_file> file_;
  const std::uint32_t code_;
  std::vector<unsigned char> system_buffer_;
  const std::size_t input_length_;
  void* const output_;
  const std::size_t output_length_;
  const void* const overlapped_tag_;
  const std::thread::id issuer_;
  completion_hook hook_;

  std::atomic<cancel_routine> routine_{nullptr};
  std::atomic<bool> cancel_requested_{false};
  bool pending_marked_ = false;

  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  bool completed_ = false;
  NTSTATUS status_ = tq::win32::STATUS_PENDING;
  std::uint64_t information_ = 0;
};

}  // namespace tq::driverhost
