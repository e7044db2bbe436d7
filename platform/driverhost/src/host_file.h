#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "host_request.h"
#include "tq/driverhost/framework.h"

namespace tq::driverhost {

class host_device;

// One open device file: its requests not yet completed, and CancelIo,
// CancelIoEx and close over them.
class host_file final : public file_object, public std::enable_shared_from_this<host_file> {
 public:
  explicit host_file(std::shared_ptr<host_device> device);
  device& file_device() override;
  host_device& owner() { return *device_; }

  // Builds the request and runs the device-control callback on this thread.
  std::shared_ptr<host_request> submit(std::uint32_t code, const void* input, std::size_t input_length, void* output,
                                       std::size_t output_length, const void* overlapped_tag,
                                       host_request::completion_hook hook);
  void cancel_thread_requests();
  // Cancels the request of `overlapped_tag`, or every request when null;
  // false when there was none.
  bool cancel_matching(const void* overlapped_tag);
  // Waits for the request of `overlapped_tag` when it has not completed.
  void wait_for(const void* overlapped_tag);
  void close();
  void forget(const host_request* request);

 private:
  std::vector<std::shared_ptr<host_request>> open_requests(bool this_thread_only, const void* tag);

  std::shared_ptr<host_device> device_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<host_request>> requests_;
  bool closed_ = false;
};

}  // namespace tq::driverhost
