#pragma once

// Buffers for the parts of a stream's frames, taken again once every holder
// of a part has let it go, so that a stream does not map fresh memory for
// each frame (page faults, and under tsan its shadow's too). Parts stay
// immutable shared vectors for their listeners; a part's last holder hands
// its buffer back under the lock, so its next writer starts after every
// reader ended. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace sim {

class part_buffers : public std::enable_shared_from_this<part_buffers> {
 public:
  // Made through std::make_shared only: parts find their pool through it.
  static std::shared_ptr<part_buffers> make();

  // A part holding a copy of `bytes`.
  std::shared_ptr<const std::vector<std::uint8_t>> copy_of(std::span<const std::uint8_t> bytes);

 protected:
  part_buffers() = default;

 private:
  void give_back(std::unique_ptr<std::vector<std::uint8_t>> buffer);

  // Kept room at most: a few frames of the largest modes.
  static constexpr std::size_t kept_bytes_limit = 64u << 20;

  std::mutex mutex_;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> free_;
  std::size_t kept_bytes_ = 0;
};

}  // namespace sim
