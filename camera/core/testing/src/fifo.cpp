/*
 * Opens the FIFO's write end briefly to wake a blocked reader.
 */
#include "tessera/testing/fifo.h"

#include <fcntl.h>
#include <unistd.h>

namespace tessera::testing {

void release_fifo_reader(const std::filesystem::path& path)
{
    // With no reader there, a non-blocking open fails at once instead of waiting.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
        ::close(writer);
    }
}

}  // namespace tessera::testing
