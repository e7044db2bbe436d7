/*
 * Copies part bytes into recycled vectors and returns each as a shared pointer whose deleter
 * brings the vector back to the pool.
 */
#include "part_buffers.h"

namespace sim {

std::shared_ptr<part_buffers> part_buffers::make() {
  // The derived type can reach the protected constructor, which make_shared itself cannot.
  struct constructible : part_buffers {};
  return std::make_shared<constructible>();
}

std::shared_ptr<const std::vector<std::uint8_t>> part_buffers::copy_of(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<std::vector<std::uint8_t>> buffer;
  {
    const std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
      kept_bytes_ -= buffer->capacity();
    }
  }
  if (!buffer) buffer = std::make_unique<std::vector<std::uint8_t>>();
  // Runs outside the lock; assign reuses the old capacity when it suffices.
  buffer->assign(bytes.begin(), bytes.end());
  // A weak pointer, so parts in flight do not keep the pool alive. Once it is gone, the deleter
  // simply frees the vector.
  const std::weak_ptr<part_buffers> pool = weak_from_this();
  return std::shared_ptr<const std::vector<std::uint8_t>>(buffer.release(), [pool](const std::vector<std::uint8_t>* part) {
    std::unique_ptr<std::vector<std::uint8_t>> owned(const_cast<std::vector<std::uint8_t>*>(part));
    if (const auto buffers = pool.lock()) buffers->give_back(std::move(owned));
  });
}

void part_buffers::give_back(std::unique_ptr<std::vector<std::uint8_t>> buffer) {
  const std::lock_guard lock(mutex_);
  if (kept_bytes_ + buffer->capacity() > kept_bytes_limit) return;
  kept_bytes_ += buffer->capacity();
  free_.push_back(std::move(buffer));
}

}  // namespace sim
