/*
 * Estimates the low edge of the sample values on one embedded line per chunk. A configuration is
 * reduced to a geometry, which the estimator checks against the payload before it picks a decoder
 * by sample width and runs it over those lines twice. No state is kept between calls, and unusable
 * input gives an empty result before a payload byte is read.
 */
#include "camera/tap_offset.h"

#include <cmath>
#include <limits>

namespace tessera {
namespace {

constexpr std::uint64_t three_byte_samples = 3;

// a x b, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> product(std::uint64_t a, std::uint64_t b) {
  // Dividing the limit by a finds an overflow without causing one; the zero test keeps a out of
  // the divisor.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
  return a * b;
}

std::int32_t two_byte_value(const std::uint8_t* sample) { return sample[1] & 0x1F; }

std::int32_t three_byte_value(const std::uint8_t* sample) {
  // Bytes FF 1F 10 give low = 0x1FFF, which becomes -1, so the result is 16 x 16 - 1 = 255.
  const std::int32_t low = (sample[0] | sample[1] << 8) & 0x1FFF;
  const std::int32_t signed_low = low >= 0x1000 ? low - 0x2000 : low;
  return (sample[2] << 4) + signed_low;
}

}  // namespace

std::optional<std::int32_t> estimate_tap_offset(std::span<const std::uint8_t> payload,
                                                const tap_offset_geometry& geometry) {
  const std::uint64_t w = geometry.native_width;
  const std::uint64_t h = geometry.native_height;
  const std::uint64_t b = geometry.bytes_per_pixel;
  const std::uint64_t lines = geometry.lines_to_skip;
  // Later steps rely on these: lines - 1 must not wrap, both decoders read sample[1], a zero w
  // would make the divisors below zero, and h + lines must fit.
  if (lines == 0 || b < 2 || w == 0 || h > std::numeric_limits<std::uint64_t>::max() - lines) return std::nullopt;
  const auto line_bytes = product(w, b);
  const auto chunk_bytes = line_bytes ? product(*line_bytes, h + lines) : std::nullopt;
  if (!chunk_bytes || payload.size() < *chunk_bytes) return std::nullopt;
  // A trailing partial chunk is ignored: 250 bytes in chunks of 100 give 2.
  const std::uint64_t chunks = payload.size() / *chunk_bytes;
  const auto value_of = b == three_byte_samples ? three_byte_value : two_byte_value;
  const auto for_each_value = [&](auto&& use) {
    for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
      const std::uint8_t* line = payload.data() + chunk * *chunk_bytes + (lines - 1) * *line_bytes;
      for (std::uint64_t k = 0; k < w; ++k) use(value_of(line + k * b));
    }
  };
  const auto count = static_cast<double>(w * chunks);
  double sum = 0;
  for_each_value([&](std::int32_t value) { sum += value; });
  const double mean = sum / count;
  double squares = 0;
  for_each_value([&](std::int32_t value) { squares += (value - mean) * (value - mean); });
  const double low_edge = mean - 3 * std::sqrt(squares / count);
  // The three-byte decoder has already scaled its values by 16; the others are scaled here, after
  // the statistics.
  const double estimate = b == three_byte_samples ? low_edge + 0.5 : low_edge * 16 + 0.5;
  return static_cast<std::int32_t>(estimate);
}

std::string_view tap_offset_scope_label(std::uint64_t bytes_per_pixel) {
  return bytes_per_pixel == three_byte_samples ? "orla_2_0_24bits_tap_offset_estimate_scalar"
                                               : "orla_2_0_16bits_tap_offset_estimate_scalar";
}

std::int32_t tap_offset_base(const configuration_data_t& configuration) {
  const mode_meta_data_t& meta = configuration.mode_meta;
  return static_cast<std::int32_t>(meta.tap_offset_first + meta.tap_offset_second);
}

tap_offset_geometry tap_offset_geometry_of(const configuration_data_t& configuration) {
  // Positional, so the order must follow the struct's fields.
  return {configuration.native_width, configuration.native_height, configuration.bytes_per_pixel,
          configuration.lines_to_skip};
}

}  // namespace tessera
