#pragma once

// Test hook of the aligned allocator: fails the n-th allocation from now on
// the calling thread, so that tests can check that every allocation
// failure unwinds cleanly.

#include <cstdint>

namespace tessera::filter {

// 0 switches the hook off; it is off again after the failure.
void fail_aligned_allocation_after(std::uint64_t n) noexcept;

}  // namespace tessera::filter
