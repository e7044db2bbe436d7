#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "oni_driver_api.h"

namespace oniutil::testing {

// OpenNI2's stream services as a stream under test sees them: acquireFrame
// hands out a frame of the required frame size followed by guard bytes, as
// OpenNI2 sizes its frames from the stream's getRequiredFrameSize before
// start; the guard bytes are checked when the last reference is released,
// so a stream that writes past the size it asked for is caught. Callable
// from any thread.
class GuardedStreamServices {
 public:
  static constexpr std::size_t kGuardBytes = 256;
  static constexpr unsigned char kGuardValue = 0xA5;

  GuardedStreamServices();
  ~GuardedStreamServices();
  GuardedStreamServices(const GuardedStreamServices&) = delete;
  GuardedStreamServices& operator=(const GuardedStreamServices&) = delete;

  // What the stream is given with setServices.
  oni::driver::StreamServices& Services() { return services_; }

  // The size of the frames handed out from now on (0 until set).
  void SetRequiredFrameSize(int size);
  // The next `count` acquisitions give no frame.
  void RefuseAcquisitions(int count);

  int Acquired() const;
  // Frames whose last reference has not been released.
  int Outstanding() const;
  // Released frames whose guard bytes had changed.
  int GuardViolations() const;

 private:
  struct Frame {
    OniFrame frame{};
    int references = 1;
    std::vector<unsigned char> storage;
  };

  static int DefaultSize(void* self);
  static OniFrame* Acquire(void* self);
  static void AddRef(void* self, OniFrame* frame);
  static void Release(void* self, OniFrame* frame);

  mutable std::mutex lock_;
  int requiredSize_ = 0;
  int refusals_ = 0;
  int acquired_ = 0;
  int violations_ = 0;
  std::map<OniFrame*, std::unique_ptr<Frame>> frames_;
  oni::driver::StreamServices services_;
};

}  // namespace oniutil::testing
