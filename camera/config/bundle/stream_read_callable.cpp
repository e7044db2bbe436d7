/*
 * Provides exact-length reads from memory or from a stream behind one callable type. The memory
 * source carries its own block and position, while the stream source shares the position of the
 * stream it refers to.
 */
#include "config/bundle/stream_read_callable.h"

#include <cstring>
#include <limits>

namespace tessera {

bool memory_block::read(std::uint8_t* buffer, std::uint64_t length) noexcept {
  // Written so that neither side can wrap around.
  if (position > size || length > size - position) {
    return false;
  }
  // An empty block may have a null data pointer, which memcpy must not be given.
  if (length != 0) {
    std::memcpy(buffer, data + position, length);
  }
  position += length;
  return true;
}

stream_read_callable memory_block_source(std::span<const std::uint8_t> bytes) {
  return [block = memory_block{bytes.data(), bytes.size(), 0}](std::uint8_t* buffer,
                                                               std::uint64_t length) mutable {
    return block.read(buffer, length);
  };
}

stream_read_callable file_stream_source(std::istream& stream) {
  // Captured by reference: the stream must outlive the callable and its copies.
  return [&stream](std::uint8_t* buffer, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max())) {
      return false;
    }
    const auto wanted = static_cast<std::streamsize>(length);
    stream.read(reinterpret_cast<char*>(buffer), wanted);
    return stream.gcount() == wanted;
  };
}

}  // namespace tessera
