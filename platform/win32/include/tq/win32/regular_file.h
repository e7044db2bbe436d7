#pragma once

#include <cstddef>
#include <limits>
#include <string>

// Reading and writing a file named by outside input (profiles, ini files,
// macro sources, register definition files, files a tool or a macro
// writes) without ever blocking on what it names.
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

// open(2) of a native path for writing (`flags` hold O_WRONLY or O_RDWR
// and any others): a FIFO at the name with no reader fails at once (ENXIO)
// instead of holding the caller; once open, writes wait as usual. The
// descriptor, or -1 with errno.
int open_for_writing(const std::string& native, int flags, unsigned mode);

}  // namespace tq::win32
