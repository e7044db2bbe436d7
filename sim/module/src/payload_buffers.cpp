/*
 * Lends out payload buffers and takes them back through the shared pointer's deleter, leaving
 * their contents untouched between uses.
 */
#include "payload_buffers.h"

namespace sim {

std::shared_ptr<payload_buffers> payload_buffers::make() {
  struct constructible : payload_buffers {};
  return std::make_shared<constructible>();
}

std::shared_ptr<payload_buffer> payload_buffers::take() {
  std::unique_ptr<payload_buffer> buffer;
  {
    const std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
      kept_bytes_ -= buffer->bytes().capacity();
    }
  }
  if (!buffer) buffer = std::make_unique<payload_buffer>();
  // Buffers still held may outlive the pool; the failed lock then lets the deleter free them.
  const std::weak_ptr<payload_buffers> pool = weak_from_this();
  return std::shared_ptr<payload_buffer>(buffer.release(), [pool](payload_buffer* released) {
    std::unique_ptr<payload_buffer> owned(released);
    if (const auto buffers = pool.lock()) buffers->give_back(std::move(owned));
  });
}

void payload_buffers::give_back(std::unique_ptr<payload_buffer> buffer) {
  const std::lock_guard lock(mutex_);
  // A buffer that would pass the limit is freed on return: with 60 MiB kept, one of 4 MiB still
  // fits and one of 5 MiB does not.
  if (kept_bytes_ + buffer->bytes().capacity() > kept_bytes_limit) return;
  kept_bytes_ += buffer->bytes().capacity();
  free_.push_back(std::move(buffer));
}

}  // namespace sim
