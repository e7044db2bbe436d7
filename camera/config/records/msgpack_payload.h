#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <msgpack.hpp>

namespace tessera {

// Decodes the one msgpack object of a record payload. Before any object is
// built, a parse pass refuses payloads whose containers claim more elements
// than the payload has bytes, or that nest deeper than 32 levels, so that a
// few hostile bytes can never ask for a huge allocation. Strings, binaries
// and extensions are limited to the payload size. Empty on any refusal or
// decoder error.
std::optional<msgpack::object_handle> unpack_payload(std::span<const std::uint8_t> payload);

}  // namespace tessera
