#pragma once

#include <cstdint>
#include <span>

namespace tessera::bundle {

// The zip archive built into the library at compile time. Linking the object
// library that holds it makes open_bundle("") read it.
std::span<const std::uint8_t> builtin_bundle() noexcept;

}  // namespace tessera::bundle
