#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> new_calls{0};
thread_local std::uint64_t calls_until_failure = 0;

void* counted_allocation(std::size_t bytes) {
  new_calls.fetch_add(1, std::memory_order_relaxed);
  if (calls_until_failure != 0 && --calls_until_failure == 0) throw std::bad_alloc();
  if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
  throw std::bad_alloc();
}

}  // namespace

namespace tessera::engine_test {

std::uint64_t operator_new_calls() noexcept { return new_calls.load(std::memory_order_relaxed); }

void fail_operator_new_after(std::uint64_t n) noexcept { calls_until_failure = n; }

}  // namespace tessera::engine_test

void* operator new(std::size_t bytes) { return counted_allocation(bytes); }
void* operator new[](std::size_t bytes) { return counted_allocation(bytes); }
// The nothrow forms too (the filter library's context uses one), so that
// every block handed to tq_malloc_operator_delete's delete came from malloc.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return counted_allocation(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
