#include "host_request.h"

#include <algorithm>
#include <cstring>

#include "host_device.h"
#include "host_file.h"

namespace tq::driverhost {
namespace {

// The system cancel lock: held while a cancel routine starts, released by it.
std::mutex& cancel_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

host_request::host_request(std::shared_ptr<host_file> file, std::uint32_t code, const void* input,
                           std::size_t input_length, void* output, std::size_t output_length,
                           const void* overlapped_tag, completion_hook hook)
    : file_(std::move(file)),
      code_(code),
      system_buffer_(std::max(input_length, output_length), 0),
      input_length_(input == nullptr ? 0 : input_length),
      output_(output),
      output_length_(output == nullptr ? 0 : output_length),
      overlapped_tag_(overlapped_tag),
      issuer_(std::this_thread::get_id()),
      hook_(std::move(hook)) {
  if (input_length_ != 0) std::memcpy(system_buffer_.data(), input, input_length_);
}

file_object& host_request::file() { return *file_; }

host_device& host_request::owner() { return file_->owner(); }

NTSTATUS host_request::retrieve_input_buffer(std::size_t minimum, void** buffer, std::size_t* length) {
  if (input_length_ == 0 || input_length_ < minimum) return tq::win32::STATUS_BUFFER_TOO_SMALL;
  *buffer = system_buffer_.data();
  if (length != nullptr) *length = input_length_;
  return tq::win32::STATUS_SUCCESS;
}

NTSTATUS host_request::retrieve_output_buffer(std::size_t minimum, void** buffer, std::size_t* length) {
  if (output_length_ == 0 || output_length_ < minimum) return tq::win32::STATUS_BUFFER_TOO_SMALL;
  *buffer = system_buffer_.data();
  if (length != nullptr) *length = output_length_;
  return tq::win32::STATUS_SUCCESS;
}

void host_request::complete(NTSTATUS status, std::uint64_t information) {
  auto self = shared_from_this();
  {
    std::lock_guard lock(mutex_);
    if (completed_) {
      owner().double_completion();
      return;
    }
    // Never more than the caller's output, whatever the driver claims; an
    // error status copies nothing back, as the I/O manager does.
    const std::uint64_t returned = std::min<std::uint64_t>(information, output_length_);
    const bool error = static_cast<std::uint32_t>(status) >= 0xC0000000u;
    if (returned != 0 && !error) std::memcpy(output_, system_buffer_.data(), returned);
    status_ = status;
    information_ = returned;
    // The books first, so a caller woken by the completion sees them done;
    // the request leaves its file only after its result is published, so a
    // waiter that no longer finds it there finds the result.
    if (pending_marked_) owner().pended_changed(-1);
    owner().leave(*this);
    if (hook_) hook_(status_, information_);
    file_->forget(this);
    completed_ = true;
  }
  done_.notify_all();
}

void host_request::mark_pending(cancel_routine routine) {
  {
    std::lock_guard lock(mutex_);
    pending_marked_ = true;
  }
  owner().pended_changed(+1);
  routine_.store(routine);
}

bool host_request::clear_cancel_routine() { return routine_.exchange(nullptr) != nullptr; }

void host_request::release_cancel_lock() { cancel_lock().unlock(); }

void host_request::cancel() {
  auto self = shared_from_this();
  cancel_requested_ = true;
  cancel_lock().lock();
  const cancel_routine routine = routine_.exchange(nullptr);
  if (routine == nullptr) {
    cancel_lock().unlock();
    return;
  }
  routine(owner(), *this);
}

void host_request::after_dispatch() {
  if (cancel_requested_) cancel();
}

bool host_request::completed() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

NTSTATUS host_request::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::uint64_t host_request::information() const {
  std::lock_guard lock(mutex_);
  return information_;
}

void host_request::wait() const {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return completed_; });
}

}  // namespace tq::driverhost
