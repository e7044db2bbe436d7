#pragma once

#include <cstddef>

// The test program's operator new, which the library loads too: while armed,
// it fails the allocations of one size that code of one loaded module asks
// for, on every thread (the library's threads too), so that a list of the
// library that must grow meets std::bad_alloc as it would in a full memory
// while the rest of the process goes on.
namespace devpipe_api_test {

// Allocations of `bytes` asked for by the module that holds `code` (any of
// its functions) throw std::bad_alloc from now on.
void fail_allocations_of(std::size_t bytes, const void* code);
void stop_failing_allocations();

}  // namespace devpipe_api_test
