/*
 * Supplies the filter's float planes with cache-line-aligned storage and grows the vector that
 * owns them. Both growing paths, resize and assign, check the length, pick a capacity with
 * grown_capacity and reach allocate_aligned through allocate_floats; it counts each block and can
 * be made to fail on demand. The three pointers describe one block: begin_ to end_ holds the
 * elements, begin_ to capacity_end_ the room.
 */
#include "aligned_float_vector.h"

#include "allocation_fault.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tessera::filter {

namespace {

std::atomic<std::uint64_t> blocks_allocated{0};
// 0 means no failure is pending; being thread-local, a countdown set on one thread leaves the
// others' allocations alone.
thread_local std::uint64_t allocations_until_failure = 0;

// A cache line: a row or band that starts on a line of its own shares no
// line with the band before it, which another thread may be writing, and
// the widest vectors split no line.
constexpr std::size_t storage_alignment = 64;

void check_length(std::size_t count) {
  if (count > aligned_float_vector::max_elements) throw std::length_error("vector<T> too long");
}

}  // namespace

void fail_aligned_allocation_after(std::uint64_t n) noexcept { allocations_until_failure = n; }

void* allocate_aligned(std::size_t bytes, std::size_t alignment) {
  // With a count of 2, the first allocation lowers it to 1 and succeeds, the second reaches 0 and
  // throws.
  if (allocations_until_failure != 0 && --allocations_until_failure == 0) throw allocation_failure();
  // Keeps the rounding below from wrapping to a small size.
  if (bytes > std::numeric_limits<std::size_t>::max() - alignment) throw allocation_failure();
  // aligned_alloc wants a multiple of the alignment, and never 0.
  const std::size_t rounded = bytes == 0 ? alignment : (bytes + alignment - 1) & ~(alignment - 1);
  void* block = std::aligned_alloc(alignment, rounded);
  if (block == nullptr) throw allocation_failure();
  blocks_allocated.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void release_aligned(void* block) noexcept { std::free(block); }

float* allocate_floats(std::size_t count) {
  check_length(count);
  // max_elements * 4 still fits in size_t.
  return static_cast<float*>(allocate_aligned(count * sizeof(float), storage_alignment));
}

void release_floats(float* storage) noexcept { release_aligned(storage); }

std::uint64_t allocated_block_count() noexcept { return blocks_allocated.load(std::memory_order_relaxed); }

std::size_t aligned_float_vector::grown_capacity(std::size_t needed) const {
  const std::size_t old = capacity();
  const std::size_t half = old / 2;
  if (old > max_elements - half) return needed;
  // Grows by at least half: a capacity of 100 becomes 150 for 101 elements, but 400 for 400.
  return std::max(needed, old + half);
}

void aligned_float_vector::resize(std::size_t n) {
  check_length(n);
  const std::size_t old_size = size();
  if (n <= old_size) {
    end_ = begin_ + n;
    return;
  }
  if (n > capacity()) {
    const std::size_t new_capacity = grown_capacity(n);
    // Allocated before the old block is released, so a throw leaves the vector unchanged.
    float* storage = allocate_floats(new_capacity);
    if (old_size != 0) std::memcpy(storage, begin_, old_size * sizeof(float));
    release_floats(begin_);
    begin_ = storage;
    capacity_end_ = storage + new_capacity;
  }
  // 0.0f is all zero bytes.
  std::memset(begin_ + old_size, 0, (n - old_size) * sizeof(float));
  end_ = begin_ + n;
}

void aligned_float_vector::assign(const float* first, const float* last) {
  const std::size_t count = static_cast<std::size_t>(last - first);
  check_length(count);
  if (count > capacity()) {
    const std::size_t new_capacity = grown_capacity(count);
    // The old elements are not kept, so the block goes first; if the allocation then throws, the
    // vector is left empty with null pointers.
    release();
    begin_ = allocate_floats(new_capacity);
    capacity_end_ = begin_ + new_capacity;
  }
  // memmove, because a range that fits the capacity may lie in this vector's own storage.
  if (count != 0) std::memmove(begin_, first, count * sizeof(float));
  end_ = begin_ + count;
}

void aligned_float_vector::release() noexcept {
  release_floats(begin_);
  begin_ = end_ = capacity_end_ = nullptr;
}

}  // namespace tessera::filter
