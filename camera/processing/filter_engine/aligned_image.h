#pragma once

// The planes of the filter engine: cache-line aligned images of 16-bit
// depth or float values, taken from the filter library's one allocator so
// that one block counter covers every plane of the engine and of the
// processors.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "aligned_float_vector.h"
#include "tq/race_annotations.h"

namespace tessera {

// A plane handed to a chain step or by a processor to the chain; owns
// nothing. `count` is width * height for a sound view.
template <typename T>
struct image_view {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t count = 0;
  T* data = nullptr;

  // A view of mutable elements also reads as one of const elements.
  operator image_view<const T>() const noexcept requires(!std::is_const_v<T>) { return {width, height, count, data}; }
};

template <typename T>
class aligned_image {
  static_assert(std::is_same_v<T, std::uint16_t> || std::is_same_v<T, float>);

 public:
  static constexpr std::size_t alignment = 64;

  aligned_image() = default;
  // Uninitialised elements.
  aligned_image(std::uint64_t width, std::uint64_t height)
      : width_(width), height_(height), count_(checked_count(width, height)), data_(allocate(count_)) {}
  aligned_image(std::uint64_t width, std::uint64_t height, T fill_value) : aligned_image(width, height) {
    fill(fill_value);
  }
  aligned_image(const aligned_image& other)
      : width_(other.width_), height_(other.height_), count_(other.count_), data_(allocate(count_)) {
    if (count_ != 0) std::memcpy(data_, other.data_, count_ * sizeof(T));
  }
  aligned_image(aligned_image&& other) noexcept { swap(other); }
  // Copy-and-swap: a failed copy leaves this image as it was.
  aligned_image& operator=(aligned_image other) noexcept {
    swap(other);
    return *this;
  }
  ~aligned_image() { filter::release_aligned(data_); }

  void swap(aligned_image& other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(count_, other.count_);
    std::swap(data_, other.data_);
  }

  std::uint64_t width() const noexcept { return width_; }
  std::uint64_t height() const noexcept { return height_; }
  std::uint64_t count() const noexcept { return count_; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](std::size_t index) noexcept { return data_[index]; }
  const T& operator[](std::size_t index) const noexcept { return data_[index]; }
  image_view<T> view() noexcept { return {width_, height_, count_, data_}; }
  image_view<const T> view() const noexcept { return {width_, height_, count_, data_}; }

 private:
  // A byte size beyond the signed 64-bit range is refused like a failed
  // allocation.
  static std::uint64_t checked_count(std::uint64_t width, std::uint64_t height) {
    constexpr std::uint64_t max_count = std::numeric_limits<std::int64_t>::max() / sizeof(T);
    if (width != 0 && height > max_count / width) throw filter::allocation_failure();
    return width * height;
  }
  // One range for the thread checker (tq/race_annotations.h), which would
  // otherwise look at every element of a new plane on its own.
  TQ_RANGES_ANNOUNCED void fill(T value) {
    tq::race_annotations::writes(data_, count_ * sizeof(T));
    // Most planes start at zero: one memset, where the sanitizer and
    // coverage builds would check and count every element of the loop.
    constexpr T zero{};
    if (count_ != 0 && std::memcmp(&value, &zero, sizeof(T)) == 0) {
      std::memset(data_, 0, count_ * sizeof(T));
      return;
    }
    for (std::uint64_t k = 0; k < count_; ++k) data_[k] = value;
  }
  static T* allocate(std::uint64_t count) {
    if (count == 0) return nullptr;
    return static_cast<T*>(filter::allocate_aligned(count * sizeof(T), alignment));
  }

  std::uint64_t width_ = 0;
  std::uint64_t height_ = 0;
  std::uint64_t count_ = 0;
  T* data_ = nullptr;
};

}  // namespace tessera
