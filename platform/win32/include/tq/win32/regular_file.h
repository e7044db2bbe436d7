#pragma once

#include <cstddef>
#include <limits>
#include <string>

// Reading a file named by outside input (profiles, ini files, macro sources,
// register definition files) without ever blocking on what it names.
namespace tq::win32 {

enum class file_read { ok, missing, refused };

// Appends the bytes of the regular file that the path text (either
// separator) names. `missing` when nothing is there; `refused` at once for a
// folder, a FIFO, a device or a read error. The file is opened without
// blocking (a FIFO would otherwise wait for a writer) and its type checked
// on the open descriptor, so nothing can swap it in between. A file of more
// than `limit` bytes is `refused` without being read whole.
file_read read_regular_file(const std::string& path, std::string& bytes,
                            std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace tq::win32
