#pragma once

#include <cstdint>

#include <ioapi.h>

#include "config/bundle/stream_read_callable.h"

namespace tessera::zip {

// The archive bytes the zip decoder reads through its 32-bit file functions.
// The bytes are not copied: the built-in archive is static data.
struct memory_archive {
  memory_block block;
  bool last_read_failed = false;
  std::uint64_t read_calls = 0;
};

// The decoder's file-function table over `archive`.
zlib_filefunc_def memory_archive_functions(memory_archive& archive) noexcept;

}  // namespace tessera::zip
