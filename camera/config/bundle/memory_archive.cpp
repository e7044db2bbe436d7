/*
 * Lets the zip decoder treat a block of memory as a file through a table of callbacks. The archive
 * pointer goes in as the opaque value, comes back from the open callback as the stream, and
 * reaches the later callbacks in that role, so they share one position and one error flag.
 */
#include "config/bundle/memory_archive.h"

namespace tessera::zip {
namespace {

memory_archive& archive_of(voidpf stream) { return *static_cast<memory_archive*>(stream); }

voidpf open_archive(voidpf opaque, const char*, int) { return opaque; }

uLong read_archive(voidpf, voidpf stream, void* buffer, uLong size) {
  auto& archive = archive_of(stream);
  ++archive.read_calls;
  // No partial reads: the whole request or nothing.
  const bool ok = archive.block.read(static_cast<std::uint8_t*>(buffer), size);
  // Describes the latest read only: a later successful read clears it.
  archive.last_read_failed = !ok;
  return ok ? size : 0;
}

uLong write_archive(voidpf, voidpf, const void*, uLong) { return 0; }

long tell_archive(voidpf, voidpf stream) { return static_cast<long>(archive_of(stream).block.position); }

long seek_archive(voidpf, voidpf stream, uLong offset, int origin) {
  auto& block = archive_of(stream).block;
  const auto distance = static_cast<std::uint32_t>(offset);
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      block.position = distance;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      block.position += distance;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      // The offset is added to the size, so a non-zero one lands past the end, where reads fail.
      block.position = block.size + distance;
      break;
    default:
      break;
  }
  return 0;
}

// Nothing to release: the archive belongs to the caller.
int close_archive(voidpf, voidpf) { return 0; }

int test_archive_error(voidpf, voidpf stream) { return archive_of(stream).last_read_failed ? 1 : 0; }

}  // namespace

// The table keeps a pointer to the archive, which must outlive it and stay at its address.
zlib_filefunc_def memory_archive_functions(memory_archive& archive) noexcept {
  zlib_filefunc_def functions{};
  functions.zopen_file = open_archive;
  functions.zread_file = read_archive;
  functions.zwrite_file = write_archive;
  functions.ztell_file = tell_archive;
  functions.zseek_file = seek_archive;
  functions.zclose_file = close_archive;
  functions.zerror_file = test_archive_error;
  functions.opaque = &archive;
  return functions;
}

}  // namespace tessera::zip
