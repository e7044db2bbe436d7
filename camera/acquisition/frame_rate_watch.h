#pragma once

// Measures the frame rate from the timestamps of consecutive complete frames
// and tells when it exceeds a limit. The first frame has nothing to measure
// against, so it never exceeds; a frame with the previous frame's timestamp
// keeps the last measurement.

#include <cfloat>
#include <cstdint>

namespace tessera {

class frame_rate_watch {
 public:
  // `timestamp` in microseconds; true when the rate measured so far is
  // above `limit` (frames per second).
  bool exceeds(std::uint64_t timestamp, float limit) {
    const auto now = static_cast<std::int64_t>(timestamp);
    if (previous_ != no_timestamp && now != previous_) {
      measured_ = 1000000.0f / static_cast<float>(now - previous_);
    }
    previous_ = now;
    return measured_ != FLT_MAX && measured_ > limit;
  }
  float measured() const { return measured_; }

 private:
  static constexpr std::int64_t no_timestamp = INT64_MAX;
  float measured_ = FLT_MAX;
  std::int64_t previous_ = no_timestamp;
};

}  // namespace tessera
