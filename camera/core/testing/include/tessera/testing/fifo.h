#pragma once

#include <filesystem>

namespace tessera::testing {

// Lets a reader blocked in opening the FIFO at `path` go on: the other end
// is opened and closed again, so the reader meets the end of the data. For a
// test whose call on a FIFO did not return in time.
void release_fifo_reader(const std::filesystem::path& path);

}  // namespace tessera::testing
