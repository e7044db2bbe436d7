#pragma once

// A recorded part is a file of its own, holding the part's bytes and nothing
// else. Writing leaves the whole part or no file; reading never takes more
// than one part and never waits on a name that is not a regular file (a
// FIFO, a device), since recordings and playback folders may hold anything.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tessera {

enum class part_file_write { written, not_opened, failed };

// Writes `size` bytes to `path`, replacing what the file held: first to
// `path` + ".partial", renamed to `path` when whole. Anything but a regular
// file at `path` (a symbolic link, a FIFO) is not opened (`not_opened`). On
// `failed` the partial file is removed and `path` is as it was.
part_file_write write_part_file(const std::string& path, const std::uint8_t* data, std::size_t size);

// Reads up to `size` bytes of the regular file at `path` (links followed)
// into `destination`: the number read, or nothing when the path cannot be
// opened or is not a regular file.
std::optional<std::size_t> read_part_file(const std::string& path, std::uint8_t* destination, std::size_t size);

}  // namespace tessera
