#pragma once

// The 16-bit depth codes of the filter chain. Depths below 32001 are
// millimetres; the codes mark pixels without a depth and say why.

#include <cstddef>
#include <cstdint>

namespace tessera::depth_code {

inline constexpr std::uint16_t invalid = 32001;
inline constexpr std::uint16_t saturated = 32002;
inline constexpr std::uint16_t fill_target = 32003;  // a saturated region waiting to be filled
inline constexpr std::uint16_t low_confidence = 32010;
inline constexpr std::uint16_t bad_neighbours = 32020;
inline constexpr std::uint16_t flying = 32030;
inline constexpr std::uint16_t flying_by_normal = 32040;
inline constexpr std::uint16_t background_noise = 32050;
inline constexpr std::uint16_t high_reflectance = 32060;
inline constexpr std::uint16_t dark = 32070;

// The filters compare depths read as signed 16-bit values (signed_at), so
// that a wrapped value reads as negative; the codes as such values.
inline constexpr std::int32_t signed_invalid = invalid;
inline constexpr std::int32_t signed_saturated = saturated;
[[gnu::always_inline]] inline std::int32_t signed_at(const std::uint16_t* plane, std::size_t index) {
  return static_cast<std::int16_t>(plane[index]);
}

}  // namespace tessera::depth_code
