/*
 * Caps the address space of the running process at its present size plus the given headroom, so
 * that later growth beyond it fails.
 */
#include "tessera/testing/memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace tessera::testing {

void limit_memory_growth(std::size_t headroom)
{
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    if (pages == 0) {
        throw std::runtime_error("the size of the address space cannot be read");
    }
    // statm counts pages but setrlimit takes bytes: 1000 pages of 4096 bytes give 4,096,000.
    const auto held = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{held + headroom, held + headroom};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        throw std::runtime_error("the address space cannot be limited");
    }
}

}  // namespace tessera::testing
