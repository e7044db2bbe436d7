/*
 * Plays OpenNI2's part in handing frames to a stream and catches writes past the requested size.
 * Each acquired frame is kept in a map under the address the stream sees, with its reference count
 * and a storage block that ends in guard bytes. The last release checks those bytes, counts a
 * violation if one changed, and frees the frame. One mutex covers the settings, the counters and
 * the map.
 */
#include "oniutil_testing/guarded_stream_services.h"

#include <algorithm>

namespace oniutil::testing {

GuardedStreamServices::GuardedStreamServices() : services_{} {
  // The C table under OpenNI2's wrapper, whose methods hide its fields.
  OniStreamServices& table = services_;
  // Handed back to every callback as self, which is how the static functions find this object.
  table.streamServices = this;
  table.getDefaultRequiredFrameSize = &DefaultSize;
  table.acquireFrame = &Acquire;
  table.addFrameRef = &AddRef;
  table.releaseFrame = &Release;
}

GuardedStreamServices::~GuardedStreamServices() = default;

void GuardedStreamServices::SetRequiredFrameSize(int size) {
  const std::lock_guard guard(lock_);
  // A negative size becomes 0, since Acquire converts it to an unsigned type, where it would turn
  // huge.
  requiredSize_ = std::max(size, 0);
}

void GuardedStreamServices::RefuseAcquisitions(int count) {
  const std::lock_guard guard(lock_);
  refusals_ = count;
}

int GuardedStreamServices::Acquired() const {
  const std::lock_guard guard(lock_);
  return acquired_;
}

int GuardedStreamServices::Outstanding() const {
  const std::lock_guard guard(lock_);
  return static_cast<int>(frames_.size());
}

int GuardedStreamServices::GuardViolations() const {
  const std::lock_guard guard(lock_);
  return violations_;
}

int GuardedStreamServices::DefaultSize(void* self) {
  auto& services = *static_cast<GuardedStreamServices*>(self);
  const std::lock_guard guard(services.lock_);
  return services.requiredSize_;
}

OniFrame* GuardedStreamServices::Acquire(void* self) {
  auto& services = *static_cast<GuardedStreamServices*>(self);
  const std::lock_guard guard(services.lock_);
  if (services.refusals_ > 0) {
    --services.refusals_;
    return nullptr;
  }
  auto frame = std::make_unique<Frame>();
  const auto size = static_cast<std::size_t>(services.requiredSize_);
  // For a required size of 100 the storage holds 356 bytes: 0 to 99 are zeroed for the stream, 100
  // to 355 are guards.
  frame->storage.assign(size + kGuardBytes, 0);
  std::fill(frame->storage.begin() + static_cast<std::ptrdiff_t>(size), frame->storage.end(), kGuardValue);
  frame->frame.data = frame->storage.data();
  frame->frame.dataSize = services.requiredSize_;
  OniFrame* handed = &frame->frame;
  // Moving the unique_ptr leaves the Frame where it is on the heap, so the address taken above
  // stays valid as both key and result.
  services.frames_.emplace(handed, std::move(frame));
  ++services.acquired_;
  return handed;
}

void GuardedStreamServices::AddRef(void* self, OniFrame* frame) {
  auto& services = *static_cast<GuardedStreamServices*>(self);
  const std::lock_guard guard(services.lock_);
  const auto found = services.frames_.find(frame);
  if (found != services.frames_.end()) ++found->second->references;
}

void GuardedStreamServices::Release(void* self, OniFrame* frame) {
  auto& services = *static_cast<GuardedStreamServices*>(self);
  const std::lock_guard guard(services.lock_);
  const auto found = services.frames_.find(frame);
  // A pointer that is not in the map is ignored, and the count drops only for a frame that was
  // found.
  if (found == services.frames_.end() || --found->second->references > 0) return;
  const auto& storage = found->second->storage;
  // Counted back from the end, so a required size changed since the acquisition does not move the
  // guard area.
  const auto guardStart = storage.end() - static_cast<std::ptrdiff_t>(kGuardBytes);
  if (!std::all_of(guardStart, storage.end(), [](unsigned char b) { return b == kGuardValue; })) {
    ++services.violations_;
  }
  services.frames_.erase(found);
}

}  // namespace oniutil::testing
