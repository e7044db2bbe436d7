/*
 * Replaces the global operator new with one built on malloc that can be told to fail. Each form
 * passes its own return address to a common allocator, which throws when both the size and the
 * calling module match the armed pair. A size of zero means disarmed.
 */
#include "failing_allocation.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> failing_size{0};
std::atomic<const void*> failing_module{nullptr};

// An address that lies in no loaded module gives null.
const void* module_of(const void* code) {
  Dl_info info{};
  return ::dladdr(code, &info) != 0 ? info.dli_fbase : nullptr;
}

void* allocate(std::size_t bytes, const void* caller) {
  // The size is compared first, so the module lookup runs only for allocations of the armed size.
  if (bytes != 0 && bytes == failing_size.load(std::memory_order_relaxed) &&
      module_of(caller) == failing_module.load(std::memory_order_relaxed)) {
    throw std::bad_alloc();
  }
  // malloc(0) may return null, so an empty request asks for one byte.
  if (void* block = std::malloc(bytes != 0 ? bytes : 1)) return block;
  throw std::bad_alloc();
}

}  // namespace

namespace devpipe_api_test {

void fail_allocations_of(std::size_t bytes, const void* code) {
  failing_module.store(module_of(code));
  failing_size.store(bytes);
}

void stop_failing_allocations() { failing_size.store(0); }

}  // namespace devpipe_api_test

// Every form, so that each block tq_malloc_operator_delete frees came from malloc.
void* operator new(std::size_t bytes) { return allocate(bytes, __builtin_return_address(0)); }
void* operator new[](std::size_t bytes) { return allocate(bytes, __builtin_return_address(0)); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return allocate(bytes, __builtin_return_address(0));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return allocate(bytes, __builtin_return_address(0));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
