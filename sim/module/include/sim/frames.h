#pragma once

// Frames of a simulated module: what its generator thread delivers while the
// sensor streams, and the frame faults a test can inject.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace sim {

// The bytes of one part: a view into its frame's payload that keeps the
// payload alive and unchanged while it is held, so parts are not copied.
class part_bytes {
 public:
  part_bytes() = default;
  part_bytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes)
      : data_(std::move(owner), bytes.data()), size_(bytes.size()) {}

  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  std::span<const std::uint8_t> span() const { return {data(), size_}; }
  // False for a part without a payload.
  explicit operator bool() const { return data_ != nullptr; }

 private:
  std::shared_ptr<const std::uint8_t> data_;  // shares the owner's count
  std::size_t size_ = 0;
};

// One part of a frame as the bridge delivers it.
struct frame_part {
  part_bytes bytes;
  std::uint64_t timestamp_us = 0;   // simulated, at the programmed frame period
  std::uint64_t frame_index = 0;    // frames since streaming started
  std::uint32_t part_index = 0;     // within its frame
  std::uint32_t parts_per_frame = 0;
  std::uint32_t uid = 0;            // the running mode
};

// Called on the module's generator thread, in order. A listener must not
// add or remove listeners of the same module from inside the call.
using frame_listener = std::function<void(const frame_part&)>;

struct frame_faults {
  bool stall = false;                               // no parts at all while set
  std::optional<std::uint32_t> short_part;          // this part of every frame loses its last byte
  std::optional<std::uint32_t> dropped_part;        // this part of every frame is not delivered
  std::uint32_t counter_jump = 0;                   // once: the next frame's counter skips this many
  bool foreign_uid = false;                         // uid bits of another mode in every component
  bool corrupt_meta = false;                        // the embedded rows lose their format marker
  std::optional<double> timestamp_rate;             // timestamps spaced for this rate, frames per second
  std::optional<double> laser_temperature;          // degrees written instead of the module's own
};

}  // namespace sim
