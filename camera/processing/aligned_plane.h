#pragma once

// The growable cache-line aligned array that holds every plane, table and
// field of the depth processors. It takes its storage from the filter
// library's one allocator, so that one block counter shows whether a frame
// allocates. Capacity never shrinks: a reconfigure to a smaller mode reuses
// the storage it has.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "aligned_float_vector.h"

namespace tessera {

template <typename T>
class aligned_plane {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr std::size_t alignment = 64;

  aligned_plane() = default;
  ~aligned_plane() { filter::release_aligned(data_); }
  aligned_plane(const aligned_plane&) = delete;
  aligned_plane& operator=(const aligned_plane&) = delete;
  aligned_plane(aligned_plane&& other) noexcept { swap(other); }
  aligned_plane& operator=(aligned_plane&& other) noexcept {
    aligned_plane moved(std::move(other));
    swap(moved);
    return *this;
  }

  void swap(aligned_plane& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  // Keeps the elements up to min(old, new) size and zero-fills the new
  // ones. Growing beyond the capacity takes a new block (allocation_failure
  // when there is none, the plane unchanged).
  void resize(std::size_t count) {
    if (count > capacity_) {
      if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw filter::allocation_failure();
      auto* grown = static_cast<T*>(filter::allocate_aligned(count * sizeof(T), alignment));
      if (size_ != 0) std::memcpy(grown, data_, size_ * sizeof(T));
      filter::release_aligned(data_);
      data_ = grown;
      capacity_ = count;
    }
    if (count > size_) std::memset(static_cast<void*>(data_ + size_), 0, (count - size_) * sizeof(T));
    size_ = count;
  }
  // Sets every element to zero.
  void zero() noexcept {
    if (size_ != 0) std::memset(static_cast<void*>(data_), 0, size_ * sizeof(T));
  }
  // Frees the storage.
  void release() noexcept {
    aligned_plane empty;
    swap(empty);
  }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T& operator[](std::size_t index) noexcept { return data_[index]; }
  const T& operator[](std::size_t index) const noexcept { return data_[index]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tessera
