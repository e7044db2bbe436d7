// The global operator delete of a test program whose own operator new takes
// its blocks from malloc (to count or to fail allocations): every form frees
// with free. Compiled apart from every test source: inlined into test code,
// gcc takes the free for a mismatch with the operator new it sees.
#include <cstdlib>
#include <new>

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
