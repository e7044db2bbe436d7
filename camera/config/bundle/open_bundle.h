#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "config/bundle/bundle_reader.h"

namespace tessera::bundle {

// Where the library's built-in archive lives; registered by the object
// library that embeds it, so this library holds no generated data.
using builtin_bundle_provider = std::span<const std::uint8_t> (*)();

void register_builtin_bundle(builtin_bundle_provider provider) noexcept;

// The reader for a data bundle path: empty → the built-in archive, an
// existing directory → dir_reader, a regular file → a zip file. Anything
// else (missing, a FIFO, a socket, a device) throws "Failed to open zip"
// without being opened; reader construction errors propagate.
std::unique_ptr<bundle_reader> open_bundle(const std::string& path);

}  // namespace tessera::bundle
