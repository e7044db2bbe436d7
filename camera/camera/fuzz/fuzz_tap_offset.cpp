// Arbitrary geometry and payload through the tap-offset estimate: the input
// is four little-endian 32-bit values (native width, native height, bytes
// per pixel, lines to skip) followed by the payload.
#include <cstddef>
#include <cstdint>
#include <span>

#include "camera/tap_offset.h"

namespace {

constexpr std::size_t header_bytes = 16;

std::uint64_t value_at(const std::uint8_t* data) {
  return std::uint64_t{data[0]} | std::uint64_t{data[1]} << 8 | std::uint64_t{data[2]} << 16 |
         std::uint64_t{data[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < header_bytes) return 0;
  const tessera::tap_offset_geometry geometry{value_at(data), value_at(data + 4), value_at(data + 8),
                                              value_at(data + 12)};
  tessera::estimate_tap_offset(std::span(data + header_bytes, size - header_bytes), geometry);
  return 0;
}
