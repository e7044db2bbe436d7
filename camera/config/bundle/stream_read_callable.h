#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <span>

namespace tessera {

// Fills `buffer` with exactly `length` bytes and advances the source; false
// means the source failed and the caller stops reading from it.
using stream_read_callable = std::function<bool(std::uint8_t* buffer, std::uint64_t length)>;

// A block of memory read from front to back. A read that would pass the end
// fails and leaves buffer and position as they were; a position past the end
// (reachable by seeking) fails every read.
struct memory_block {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t position = 0;

  bool read(std::uint8_t* buffer, std::uint64_t length) noexcept;
};

// A source over bytes the caller keeps alive; each copy has its own position.
stream_read_callable memory_block_source(std::span<const std::uint8_t> bytes);

// A source over an open stream: true only when the stream delivered every
// requested byte.
stream_read_callable file_stream_source(std::istream& stream);

}  // namespace tessera
