#include "camera/compute_iq.h"

#include <bit>
#include <cstring>

#include "phasekit.h"

namespace tessera {
namespace {

constexpr std::uint32_t invalid_tap = 0x800;
constexpr std::uint32_t tap_value = 0x7FF;
constexpr std::int32_t invalid_iq = PHASEKIT_IQ_SATURATED;

using components = std::array<const std::uint8_t*, 4>;

bool any_missing(const components& planes, const std::int16_t* i, const std::int16_t* q) {
  return planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr || planes[3] == nullptr || i == nullptr ||
         q == nullptr;
}

// Little-endian 16-bit sample `index` of a plane; one load on a
// little-endian host.
std::uint32_t sample(const std::uint8_t* plane, std::uint64_t index) {
  std::uint16_t value;
  std::memcpy(&value, plane + 2 * index, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = static_cast<std::uint16_t>(value << 8 | value >> 8);
  return value;
}

// Without branches on the samples, so that the compiler can vectorise it.
bool two_taps_to_iq(const components& planes, std::int16_t* i, std::int16_t* q, std::uint64_t pixels) {
  if (any_missing(planes, i, q)) return false;
  for (std::uint64_t k = 0; k < pixels; ++k) {
    std::uint32_t flags = 0;
    std::int32_t taps[4][2];
    for (int plane = 0; plane < 4; ++plane) {
      const std::uint32_t a = sample(planes[plane], 2 * k);
      const std::uint32_t b = sample(planes[plane], 2 * k + 1);
      flags |= a | b;
      taps[plane][0] = static_cast<std::int32_t>(a & tap_value);
      taps[plane][1] = static_cast<std::int32_t>(b & tap_value);
    }
    // All ones when a tap is invalid, else zero.
    const std::int32_t invalid = -static_cast<std::int32_t>((flags & invalid_tap) >> 11);
    const std::int32_t i_value = (taps[0][0] - taps[2][0]) - (taps[0][1] - taps[2][1]);
    const std::int32_t q_value = (taps[1][0] - taps[3][0]) - (taps[1][1] - taps[3][1]);
    i[k] = static_cast<std::int16_t>((i_value & ~invalid) | (invalid_iq & invalid));
    q[k] = static_cast<std::int16_t>((q_value & ~invalid) | (invalid_iq & invalid));
  }
  return true;
}

bool signed_samples_to_iq(const components& planes, std::int16_t* i, std::int16_t* q, std::uint64_t pixels) {
  return phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(planes.data(), i, q, pixels) == 0;
}

}  // namespace

compute_iq_callback make_compute_iq_callback(const configuration_data_t& configuration) {
  if (configuration.bytes_per_pixel == 4) return two_taps_to_iq;
  return signed_samples_to_iq;
}

}  // namespace tessera
