#pragma once

// The raw samples the auto-exposure algorithms judge: which bytes of a
// payload hold each phase component, the brightest tap of every pixel of the
// (subsampled) region, and the tap statistics of one pixel. Pure functions
// of the payload, the mode and the parameters.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "config/records/configuration_data.h"

namespace tessera::ae {

// Every microframe of every frequency, or the one `confined` microframe of
// each accumulation when it is below the microframes per frequency.
inline constexpr std::uint32_t all_frequencies = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint32_t all_microframes = std::numeric_limits<std::uint32_t>::max();

// Lists of the component start offsets of one microframe each: list k's
// components are offsets[k * components ...], its frequency frequencies[k].
struct component_lists {
  std::uint64_t components = 0;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> frequencies;

  std::size_t size() const { return frequencies.size(); }
  const std::uint64_t* list(std::size_t k) const { return offsets.data() + k * components; }
};

// Whether every read of the algorithms stays inside a payload of the mode's
// `payload_size`: 4-byte pixels, non-zero counts, phase-step positions inside
// the list and the component count, every component inside the payload, the
// region inside the image, subsampling ratios of at least 1 and a focal
// ratio within [0, 1]. Logs the reason of a refusal at error level.
bool samples_readable(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters);

// Refills `lists` (keeping its capacity) for one frequency or all, and one
// microframe per accumulation or all. The configuration must be readable.
void build_component_lists(const configuration_data_t& configuration, std::uint32_t frequency, std::uint32_t microframe,
                           component_lists& lists);

// The region's sample grid: every step_x-th column and step_y-th row from
// its corner.
struct sample_grid {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  std::uint64_t step_x = 1;
  std::uint64_t step_y = 1;

  std::uint64_t size() const { return columns * rows; }
  // The native pixel index of sample s (row order).
  std::uint64_t pixel(std::uint64_t s, std::uint64_t width) const {
    return (y + step_y * (s / columns)) * width + x + step_x * (s % columns);
  }
};

sample_grid region_grid(const auto_exposure_parameters_t& parameters);

// Samples of the whole image on the same subsampling.
std::uint64_t image_grid_size(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters);

// The 11-bit sample of each tap word of a pixel. The sensor marks a
// saturated tap with bit 11 (its low bits then read 0); it counts as the
// ceiling 2047, not as a dark tap.
inline std::int16_t tap_sample(const std::uint8_t* word) {
  if ((word[1] & 0x08) != 0) return 2047;
  return static_cast<std::int16_t>(word[0] | ((word[1] & 0x07) << 8));
}
inline std::int16_t first_tap(const std::uint8_t* pixel) { return tap_sample(pixel); }
inline std::int16_t second_tap(const std::uint8_t* pixel) { return tap_sample(pixel + 2); }

// Writes image[0, grid.size()): per sample the largest tap over every list
// and component (0 without any). The SSE form takes four samples of a row
// at a time, the portable loop the rest of the row; both give the same
// image. Without a form, the one chosen once per process through tq::cpu.
enum class maximum_image_form : std::uint8_t { portable, sse };
void region_maximum_image(const std::uint8_t* payload, const component_lists& lists, std::uint64_t width,
                          const sample_grid& grid, std::span<std::int16_t> image, maximum_image_form form);
void region_maximum_image(const std::uint8_t* payload, const component_lists& lists, std::uint64_t width,
                          const sample_grid& grid, std::span<std::int16_t> image);

struct tap_statistics {
  std::int64_t active = 0;     // sum of |a - b| over the components
  std::int64_t common = 0;     // sum of min(a, b)
  std::int64_t amplitude = 0;  // |d0 - d2| + |d1 - d3|

  bool operator==(const tap_statistics&) const = default;
};

// One pixel's statistics summed over every list.
tap_statistics pixel_statistics(const std::uint8_t* payload, const component_lists& lists, std::uint64_t pixel);

// A float's integer part, saturated to the 64-bit range; NaN gives 0.
std::int64_t truncate(double value);

}  // namespace tessera::ae
