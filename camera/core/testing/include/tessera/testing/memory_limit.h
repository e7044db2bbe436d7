#pragma once

#include <cstddef>

namespace tessera::testing {

// Lets this process's address space grow by at most `headroom` bytes beyond
// what it holds now, so that a runaway allocation fails at once instead of
// taking the machine's memory. The limit cannot be lifted again: call it in
// a child process (a death test's statement).
void limit_memory_growth(std::size_t headroom);

}  // namespace tessera::testing
