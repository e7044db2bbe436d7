#pragma once

// The one image stream of a simulated module: while started, every frame
// part the module delivers is raised as one OpenNI2 frame.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "oni_driver_api.h"
#include "sim/module.h"

namespace sim::oni {

inline constexpr int receive_frame_mode_property = 0x20004F02;

// The stream's only video mode: 16-bit grey at the family's native size.
OniVideoMode native_video_mode(const family_info& family);

class sim_stream final : public ::oni::driver::StreamBase {
 public:
  explicit sim_stream(std::shared_ptr<module> subject);
  ~sim_stream() override;
  sim_stream(const sim_stream&) = delete;
  sim_stream& operator=(const sim_stream&) = delete;

  OniStatus setProperty(int id, const void* data, int size) override;
  OniStatus getProperty(int id, void* data, int* size) override;
  OniBool isPropertySupported(int id) override;
  // The largest part any mode of the family delivers; 0 when the family's
  // mode table cannot be read.
  int getRequiredFrameSize() override;
  OniStatus start() override;
  // Returns once no frame of this stream is being raised; the module keeps
  // streaming for anyone else. OpenNI2's shutdown stops a started stream
  // under the lock that raising a frame takes: a host stops the module's
  // stream before it shuts OpenNI2 down with a stream started.
  void stop() override;

 private:
  // Runs on the module's generator thread and takes no lock of ours, so a
  // stop waiting for it can never be waiting on itself.
  void raise_part(const frame_part& part);

  std::shared_ptr<module> module_;
  const OniVideoMode mode_;
  const int required_frame_size_;
  std::atomic<int> receive_mode_{0};
  // Serialises start and stop.
  std::mutex control_mutex_;
  std::uint64_t listener_ = 0;  // 0 while stopped
  // Only the generator thread touches these, one part at a time.
  std::uint32_t next_frame_index_ = 0;
  bool oversized_reported_ = false;
};

}  // namespace sim::oni
