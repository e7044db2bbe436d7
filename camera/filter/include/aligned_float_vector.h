#pragma once

// The library's one allocator, and the growable cache-line aligned float array
// in which every filter state keeps its planes. The filter engine and the
// processors take their planes from the same allocator, so that one counter
// shows whether filtering a frame allocates.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace tessera::filter {

// std::bad_alloc with the library's own text.
class allocation_failure : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

// The one allocation function: `bytes` rounded up to `alignment` (a power
// of two, at least sizeof(void*)); a block even for 0 bytes. Throws
// allocation_failure when the heap has none or the rounded size overflows.
void* allocate_aligned(std::size_t bytes, std::size_t alignment);
void release_aligned(void* block) noexcept;
// Cache-line aligned room for `count` floats; std::length_error beyond
// aligned_float_vector::max_elements.
float* allocate_floats(std::size_t count);
void release_floats(float* storage) noexcept;
// Blocks handed out so far by allocate_aligned, process-wide; lets tests
// prove that filtering a frame allocates nothing.
std::uint64_t allocated_block_count() noexcept;

class aligned_float_vector {
 public:
  static constexpr std::size_t max_elements = (std::size_t{1} << 62) - 5;

  aligned_float_vector() = default;
  ~aligned_float_vector() { release(); }
  aligned_float_vector(const aligned_float_vector&) = delete;
  aligned_float_vector& operator=(const aligned_float_vector&) = delete;
  aligned_float_vector(aligned_float_vector&& other) noexcept { swap(other); }

  // Shrinking keeps the storage; growing zero-fills the new elements and,
  // beyond the capacity, moves to max(n, capacity * 3 / 2) elements.
  void resize(std::size_t n);
  // Copies [first, last); when it does not fit, the old contents are
  // dropped before the larger block is taken.
  void assign(const float* first, const float* last);
  void release() noexcept;
  // Exchanges the storage, so that a set of vectors built aside can replace
  // another in one step that cannot fail.
  void swap(aligned_float_vector& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(capacity_end_, other.capacity_end_);
  }

  float* data() noexcept { return begin_; }
  const float* data() const noexcept { return begin_; }
  float* begin() noexcept { return begin_; }
  float* end() noexcept { return end_; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const noexcept { return static_cast<std::size_t>(capacity_end_ - begin_); }

 private:
  std::size_t grown_capacity(std::size_t needed) const;

  float* begin_ = nullptr;
  float* end_ = nullptr;
  float* capacity_end_ = nullptr;
};

}  // namespace tessera::filter
