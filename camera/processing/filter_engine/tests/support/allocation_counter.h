#pragma once

// Counts the calls of the global operator new of the test executable that
// links tq720_allocation_counter, beside the filter library's count of its
// aligned blocks, so that a test can prove a frame allocates nothing.

#include <cstdint>

#include "aligned_float_vector.h"

namespace tessera::engine_test {

std::uint64_t operator_new_calls() noexcept;
// Makes the n-th operator new from now on this thread throw std::bad_alloc;
// 0 switches it off, as the failure does.
void fail_operator_new_after(std::uint64_t n) noexcept;

struct allocation_count {
  std::uint64_t new_calls;
  std::uint64_t aligned_blocks;
  bool operator==(const allocation_count&) const = default;
};

inline allocation_count count_allocations() noexcept { return {operator_new_calls(), filter::allocated_block_count()}; }

}  // namespace tessera::engine_test
