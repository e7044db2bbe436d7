/*
 * Hands device-control requests from one open file to the driver and tracks those not yet
 * completed. submit lists a request before dispatching it, and its completion calls forget to take
 * it off again. Cancelling and waiting work on a snapshot of the list, since completing a request
 * needs mutex_ again.
 */
#include "host_file.h"

#include <algorithm>

#include "host_device.h"

namespace tq::driverhost {

host_file::host_file(std::shared_ptr<host_device> device) : device_(std::move(device)) {}

device& host_file::file_device() { return *device_; }

std::shared_ptr<host_request> host_file::submit(std::uint32_t code, const void* input, std::size_t input_length,
                                                void* output, std::size_t output_length, const void* overlapped_tag,
                                                host_request::completion_hook hook) {
  // The request holds a shared pointer to this file, so the file outlives its open requests; the
  // file itself must already be owned by a shared_ptr.
  auto request = std::make_shared<host_request>(shared_from_this(), code, input, input_length, output, output_length,
                                                overlapped_tag, std::move(hook));
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  if (!device_->enter(*request)) {
    // The board is gone: every request on a file still open fails alike.
    request->complete(tq::win32::STATUS_INVALID_DEVICE_STATE, 0);
    return request;
  }
  device_->dispatch(*request);
  request->after_dispatch();
  return request;
}

std::vector<std::shared_ptr<host_request>> host_file::open_requests(bool this_thread_only, const void* tag) {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<host_request>> found;
  // A completing request calls forget with its own mutex held, so nothing here may lock a request;
  // issuer and tag are constant and need no lock.
  for (const auto& request : requests_) {
    if (this_thread_only && request->issuer() != std::this_thread::get_id()) continue;
    if (tag != nullptr && request->overlapped_tag() != tag) continue;
    found.push_back(request);
  }
  return found;
}

void host_file::cancel_thread_requests() {
  for (const auto& request : open_requests(true, nullptr)) request->cancel();
}

bool host_file::cancel_matching(const void* overlapped_tag) {
  const auto found = open_requests(false, overlapped_tag);
  for (const auto& request : found) request->cancel();
  return !found.empty();
}

void host_file::wait_for(const void* overlapped_tag) {
  for (const auto& request : open_requests(false, overlapped_tag)) request->wait();
}

void host_file::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  // Called without mutex_, which forget takes when a request completes; closed_ lets only the
  // first close get here.
  device_->file_closed(*this);
}

void host_file::forget(const host_request* request) {
  std::lock_guard lock(mutex_);
  requests_.erase(
      std::remove_if(requests_.begin(), requests_.end(), [request](const auto& held) { return held.get() == request; }),
      requests_.end());
}

}  // namespace tq::driverhost
