#pragma once

// Buffers for the payloads of a stream's frames, taken again once every
// part of a frame has been let go, so that a stream does not map fresh
// memory for each frame (page faults, and under tsan its shadow's too) and
// a buffer's image rows can stay for the next frame of the same images.
// The last holder of a frame hands its buffer back under the lock, so its
// next writer starts after every reader ended. Thread-safe.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "payload_buffer.h"

namespace sim {

class payload_buffers : public std::enable_shared_from_this<payload_buffers> {
 public:
  // Made through std::make_shared only: buffers find their pool through it.
  static std::shared_ptr<payload_buffers> make();

  // A buffer nobody holds, as its last frame left it (or a new one); it
  // comes back to the pool when the last copy of the pointer is let go.
  std::shared_ptr<payload_buffer> take();

 protected:
  payload_buffers() = default;

 private:
  void give_back(std::unique_ptr<payload_buffer> buffer);

  // Kept room at most: a few frames of the largest modes.
  static constexpr std::size_t kept_bytes_limit = 64u << 20;

  std::mutex mutex_;
  std::vector<std::unique_ptr<payload_buffer>> free_;
  std::size_t kept_bytes_ = 0;
};

}  // namespace sim
