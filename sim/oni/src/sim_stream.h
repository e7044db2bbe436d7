#pragma once

// The one image stream of a simulated module.

#include <atomic>
#include <memory>

#include "oni_driver_api.h"
#include "sim/module.h"

namespace sim::oni {

inline constexpr int receive_frame_mode_property = 0x20004F02;

// The stream's only video mode: 16-bit grey at the family's native size.
OniVideoMode native_video_mode(const family_info& family);

class sim_stream final : public ::oni::driver::StreamBase {
 public:
  explicit sim_stream(std::shared_ptr<module> subject);

  OniStatus setProperty(int id, const void* data, int size) override;
  OniStatus getProperty(int id, void* data, int* size) override;
  OniBool isPropertySupported(int id) override;
  OniStatus start() override;
  void stop() override;

 private:
  std::shared_ptr<module> module_;
  std::atomic<int> receive_mode_{0};
  std::atomic<bool> started_{false};
};

}  // namespace sim::oni
