#pragma once

// The tap-offset estimate from a raw payload: the spread of the samples of
// the last embedded line before each chunk's image.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "config/records/configuration_data.h"

namespace tessera {

// What the estimate needs of the frame's configuration.
struct tap_offset_geometry {
  std::uint64_t native_width = 0;     // samples per line, w
  std::uint64_t native_height = 0;    // image lines per chunk, h
  std::uint64_t bytes_per_pixel = 0;  // b
  std::uint64_t lines_to_skip = 0;    // embedded lines before each image, L
};

// One chunk is (h + L) lines of w samples of b bytes; the payload holds
// payload size / chunk size of them. The w samples of line L - 1 of every
// chunk (starting at byte (L - 1) x w x b of the chunk, sample k at k x b)
// give values v, their mean m and standard deviation s:
// - b = 3: v = third byte x 16 + the low 13 bits of the first two (little
//   endian) as a signed number; estimate = m - 3s + 0.5;
// - other b: v = the low five bits of the second byte;
//   estimate = (m - 3s) x 16 + 0.5;
// truncated to an integer. Nothing (the caller keeps its previous value)
// when L or w is 0, a sample has fewer than two bytes, or the payload is
// shorter than one chunk.
std::optional<std::int32_t> estimate_tap_offset(std::span<const std::uint8_t> payload,
                                                const tap_offset_geometry& geometry);

// A mode's tap-offset base: the sum of its two stored tap-offset values.
std::int32_t tap_offset_base(const configuration_data_t& configuration);

// The geometry of a mode's payload.
tap_offset_geometry tap_offset_geometry_of(const configuration_data_t& configuration);

// The timing-scope label of the estimate's sample form.
std::string_view tap_offset_scope_label(std::uint64_t bytes_per_pixel);

}  // namespace tessera
