#pragma once

// What the dual-frequency processor tests share beside the single-frequency
// ones: the tq720a dual mode of the built-in bundle at a small size, and
// running a built payload through a processor.

#include <cmath>
#include <cstdint>
#include <vector>

#include "processing/dual_frequency_processor.h"
#include "processor_fixture.h"

namespace tessera::testing {

// 0x1000 of the built-in bundle (40.8 and 61.2 MHz, its presets) cut to
// width x height with no skipped lines and 2-byte samples, which phasekit
// converts without the camera's callable; the region the whole image
// unless given.
inline configuration_data_t small_dual_mode(std::uint32_t width = 64, std::uint32_t height = 16,
                                            roi_t region = {0, 0, 0, 0}) {
  auto configuration = bundle_configuration(0x1000);
  configuration.native_width = width;
  configuration.native_height = height;
  configuration.lines_to_skip = 0;
  configuration.bytes_per_pixel = 2;
  configuration.payload_size = std::uint64_t{width} * height * configuration.number_of_components *
                               configuration.number_of_microframes * configuration.accumulation_size *
                               configuration.bytes_per_pixel;
  configuration.region_of_interest = region.width == 0 ? roi_t{0, 0, width, height} : region;
  return configuration;
}

// How far noise-free samples, still whole numbers, can put a pixel's depth:
// I and Q each off by up to half a unit turn the phase by up to 0.71 / A
// radians at amplitude A (at least confidence / 2 sqrt 2, the confidence
// summing |I| + |Q| of both frequencies), which is R1 x 0.71 / (2 pi A) at
// the high frequency, doubled for the low one's share, plus a millimetre of
// rounding.
inline double sample_rounding_bound_mm(const configuration_data_t& configuration, std::uint16_t confidence) {
  const double amplitude = confidence / (2.0 * 1.4143);
  return 1.0 + 2.0 * configuration.unambiguous_ranges[1] * 1000.0 * 0.71 / (2.0 * M_PI * amplitude);
}

inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tessera::testing
