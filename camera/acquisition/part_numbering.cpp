#include "acquisition/part_numbering.h"

#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr std::uint32_t kFileNumberLimit = 10000;  // names carry four digits

}  // namespace

std::shared_ptr<part_numbering> part_numbering::join() {
  static std::mutex mutex;
  // Never destroyed: a library thread may start a recording while the
  // process exits.
  static auto* shared = new std::weak_ptr<part_numbering>;
  const std::lock_guard lock(mutex);
  if (auto on = shared->lock()) return on;
  auto fresh = std::make_shared<part_numbering>();
  *shared = fresh;
  return fresh;
}

std::uint32_t part_numbering::take() {
  const std::lock_guard lock(mutex_);
  if (next_ >= kFileNumberLimit) {
    log_info("raw_data number is {} and reached maximum, reset to 0.", next_);
    next_ = 0;
  }
  return next_++;
}

std::uint32_t part_numbering::next() const {
  const std::lock_guard lock(mutex_);
  return next_;
}

}  // namespace tessera
