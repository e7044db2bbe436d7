/*
 * Opens a file for binary input on construction and throws unless the stream is open.
 */
#include "config/bundle/file_stream_reader.h"

#include <stdexcept>

namespace tessera {

file_stream_reader::file_stream_reader(const std::filesystem::path& path)
    : stream_(path, std::ios::in | std::ios::binary) {
  if (!stream_.is_open()) {
    throw std::runtime_error("Failed to open file");
  }
}

}  // namespace tessera
