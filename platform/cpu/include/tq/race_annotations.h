#pragma once

// Vector kernels under ThreadSanitizer. The checker looks at every vector
// load and store on its own, some 50 ns apiece for 32 bytes, so a kernel
// reading a dozen vectors for each one it writes spends nearly all its time
// in the checker. A function marked TQ_RANGES_ANNOUNCED is left out of that:
// it tells the checker instead, once per row or per call, the ranges it
// reads and writes there, or its caller does so for a whole band of calls.
// Those are the same bytes, touched by the same thread between the same
// synchronisations, so a race between two bands of a frame is reported as
// before. Whatever such a function calls must be always inlined (as the
// lane operations are) or carry the mark too: the compiler inlines nothing
// else into it, and what it leaves out of line is checked access by access
// again. Outside a ThreadSanitizer build all of this is nothing.

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
#define TQ_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TQ_THREAD_SANITIZER 1
#endif
#endif

#ifdef TQ_THREAD_SANITIZER
// The checker's entry points, as each compiler declares them.
namespace tq::race_annotations {
#ifdef __clang__
using range_size = unsigned long;
#else
using range_size = long;
#endif
}  // namespace tq::race_annotations
extern "C" void __tsan_read_range(void* address, tq::race_annotations::range_size size);
extern "C" void __tsan_write_range(void* address, tq::race_annotations::range_size size);
#define TQ_RANGES_ANNOUNCED __attribute__((no_sanitize("thread")))
#else
#define TQ_RANGES_ANNOUNCED
#endif

// In an unnamed namespace, as the lane operations are: a source compiled
// for AVX2 never lends its copy to the others.
namespace tq::race_annotations {
namespace {

[[gnu::always_inline]] inline void reads([[maybe_unused]] const void* first, [[maybe_unused]] std::size_t bytes) {
#ifdef TQ_THREAD_SANITIZER
  __tsan_read_range(const_cast<void*>(first), static_cast<range_size>(bytes));
#endif
}

[[gnu::always_inline]] inline void writes([[maybe_unused]] void* first, [[maybe_unused]] std::size_t bytes) {
#ifdef TQ_THREAD_SANITIZER
  __tsan_write_range(first, static_cast<range_size>(bytes));
#endif
}

}  // namespace
}  // namespace tq::race_annotations
