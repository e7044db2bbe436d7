/*
 * Finds the phase components inside a raw payload and reduces their taps to figures an exposure
 * can be judged by. samples_readable has to accept the mode first, since the later functions index
 * and divide without checking again. build_component_lists then turns the phase-step list into
 * byte offsets, each the start of one component's plane, so a pixel lies at payload + offset + 4 *
 * pixel index. region_maximum_image and pixel_statistics walk those offsets. Only the choice
 * between the SSE and the portable loop is kept between calls.
 */
#include "acquisition/auto_exposure_samples.h"

#include <smmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tessera/log_manager.h"
#include "tq/cpu.h"
#include "tq/race_annotations.h"

namespace tessera::ae {
namespace {

// Wide enough that no product of the mode's 32- and 64-bit sizes wraps.
using wide = unsigned __int128;

constexpr std::uint64_t pixel_bytes = 4;

bool refuse(const configuration_data_t& configuration, const char* reason) {
  log_manager::instance().logger()->error("auto exposure cannot read the samples of mode 0x{:04X}: {}",
                                          configuration.uid, reason);
  return false;
}

// Rounds down, so 9 microframes over 2 frequencies give 4 each and the ninth is not read. An empty
// frequency list would divide by 0.
std::uint64_t microframes_per_frequency(const configuration_data_t& configuration) {
  return configuration.number_of_microframes / configuration.modulation_frequencies.size();
}

// Bytes from the start of one component to the next: the image plus lines_to_skip rows of the same
// width. For 640 x 480 with 1 such row that is 4 * (307200 + 640) = 1231360.
std::uint64_t component_size(const configuration_data_t& configuration) {
  const std::uint64_t width = configuration.native_width;
  return pixel_bytes * (width * configuration.native_height + std::uint64_t{configuration.lines_to_skip} * width);
}

// Bytes from one microframe to the next, an equal share of the payload rounded down.
// samples_readable first makes sure that the divisor is neither 0 nor above payload_size.
std::uint64_t microframe_size(const configuration_data_t& configuration) {
  return configuration.payload_size / (configuration.accumulation_size * configuration.number_of_microframes);
}

// Every component of every microframe inside the payload, by a position
// inside the phase-step list.
bool components_inside(const configuration_data_t& configuration) {
  const std::uint64_t frequencies = configuration.modulation_frequencies.size();
  const std::uint64_t components = configuration.number_of_components;
  const std::uint64_t lists = configuration.accumulation_size * microframes_per_frequency(configuration) * frequencies;
  if (wide{lists} * components > configuration.phase_steps.size()) {
    return refuse(configuration, "the phase-step list is shorter than its microframes");
  }
  // The skipped rows are left out, because no pixel is read from them: the last component may end
  // right after its image rows.
  const wide plane_bytes = wide{pixel_bytes} * configuration.native_width * configuration.native_height;
  for (std::uint64_t microframe = 0; microframe < lists; ++microframe) {
    for (std::uint64_t c = 0; c < components; ++c) {
      const std::uint64_t step = configuration.phase_steps[microframe * components + c];
      if (step >= components) return refuse(configuration, "a phase step is beyond the component count");
      // The step is the component's place within its microframe: step 2 of microframe 1 starts at
      // 2 component sizes plus 1 microframe size.
      const wide start = wide{step} * component_size(configuration) + wide{microframe} * microframe_size(configuration);
      if (start + plane_bytes > configuration.payload_size) {
        return refuse(configuration, "a component lies outside the payload");
      }
    }
  }
  return true;
}

// Keeps the 11 value bits and bit 11, dropping bits 12 to 15. A marked tap 0x0800 reads as 2048,
// which the ceiling brings to 2047; 0xF123 reads as 0x123 = 291.
constexpr std::uint16_t tap_bits = 0x0FFF;
constexpr std::uint16_t tap_ceiling = 2047;

// Copies instead of casting the pointer, since a byte buffer promises no alignment. On x86 the
// first tap lands in the low half of the word, the second in the high half.
[[gnu::always_inline]] inline std::int32_t pixel_word(const std::uint8_t* pixel) {
  std::int32_t word = 0;
  std::memcpy(&word, pixel, sizeof word);
  return word;
}

// Four samples of a row at a time, pixels `step` bytes apart: each 32-bit
// lane holds a pixel's two taps, so their maximum and cap follow the
// portable loop's. Answers how many samples it wrote. It tells a thread
// checker, per plane, the span of the row's pixels it reads, those the
// subsampling skips included: the payload is only read while it is sampled
// (tq/race_annotations.h).
TQ_RANGES_ANNOUNCED std::uint64_t row_maximum_sse(const std::uint8_t* first, std::uint64_t columns, std::uint64_t step,
                                                  const std::uint64_t* offsets, std::uint64_t planes,
                                                  std::int16_t* samples) {
  // Whole groups of four only: 10 columns give 8 here and leave 2 to the caller. Returning at 0
  // also keeps done - 1 below from wrapping.
  const std::uint64_t done = columns - columns % 4;
  if (done == 0) return 0;
  tq::race_annotations::reads(offsets, planes * sizeof *offsets);
  for (std::uint64_t p = 0; p < planes; ++p) {
    tq::race_annotations::reads(first + offsets[p], (done - 1) * step + sizeof(std::int32_t));
  }
  tq::race_annotations::writes(samples, done * sizeof *samples);
  const __m128i bits = _mm_set1_epi16(static_cast<std::int16_t>(tap_bits));
  const __m128i ceiling = _mm_set1_epi32(tap_ceiling);
  std::uint64_t column = 0;
  for (; column < done; column += 4) {
    const std::uint8_t* pixel = first + column * step;
    __m128i largest = _mm_setzero_si128();
    for (std::uint64_t p = 0; p < planes; ++p) {
      const std::uint8_t* at = pixel + offsets[p];
      const __m128i taps =
          _mm_setr_epi32(pixel_word(at), pixel_word(at + step), pixel_word(at + 2 * step), pixel_word(at + 3 * step));
      // Compares the 16-bit halves separately, so a pixel's two taps stay apart until every plane
      // has been seen.
      largest = _mm_max_epu16(largest, _mm_and_si128(taps, bits));
    }
    // The larger of each pixel's two taps, alone in its lane.
    const __m128i both = _mm_and_si128(_mm_max_epu16(largest, _mm_srli_epi32(largest, 16)), _mm_set1_epi32(0xFFFF));
    // The upper half of each lane is 0 by now, so the signed 32-bit minimum is valid. Packing
    // leaves values up to 2047 unchanged, and the store writes just the low 8 bytes, four samples.
    const __m128i capped = _mm_min_epi32(both, ceiling);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + column), _mm_packus_epi32(capped, capped));
  }
  return column;
}

}  // namespace

// The order of the tests matters: empty or zero counts are refused before a helper divides by
// them, and components_inside comes last because its arithmetic relies on those counts.
bool samples_readable(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters) {
  if (configuration.bytes_per_pixel != pixel_bytes) return refuse(configuration, "the pixels are not 4 bytes");
  if (configuration.native_width == 0 || configuration.native_height == 0 ||
      configuration.modulation_frequencies.empty() || configuration.accumulation_size == 0 ||
      configuration.number_of_components == 0 || configuration.mode_meta.component_count == 0 ||
      microframes_per_frequency(configuration) == 0) {
    return refuse(configuration, "a count is 0");
  }
  if (wide{configuration.accumulation_size} * configuration.number_of_microframes > configuration.payload_size) {
    return refuse(configuration, "the payload is smaller than its microframes");
  }
  const roi_t& roi = parameters.roi;
  if (std::uint64_t{roi.x} + roi.width > configuration.native_width ||
      std::uint64_t{roi.y} + roi.height > configuration.native_height) {
    return refuse(configuration, "the region leaves the image");
  }
  if (parameters.subsampling_ratio_x < 1 || parameters.subsampling_ratio_y < 1) {
    return refuse(configuration, "a subsampling ratio is below 1");
  }
  // Written as a negation so that NaN is refused too.
  if (!(parameters.roi_focal_area_ratio >= 0.0f && parameters.roi_focal_area_ratio <= 1.0f)) {
    return refuse(configuration, "the focal area ratio is outside [0, 1]");
  }
  return components_inside(configuration);
}

// Frequency is the outer loop, so the lists of one frequency lie side by side, ordered by
// accumulation and then microframe. A frequency beyond the last one, other than all_frequencies,
// leaves the lists empty.
void build_component_lists(const configuration_data_t& configuration, std::uint32_t frequency, std::uint32_t microframe,
                           component_lists& lists) {
  const std::uint64_t frequencies = configuration.modulation_frequencies.size();
  const std::uint64_t per_frequency = microframes_per_frequency(configuration);
  const std::uint64_t size = component_size(configuration);
  const std::uint64_t stride = microframe_size(configuration);
  lists.components = configuration.number_of_components;
  lists.offsets.clear();
  lists.frequencies.clear();
  for (std::uint64_t f = 0; f < frequencies; ++f) {
    if (frequency != all_frequencies && f != frequency) continue;
    for (std::uint64_t a = 0; a < configuration.accumulation_size; ++a) {
      for (std::uint64_t m = 0; m < per_frequency; ++m) {
        if (microframe < per_frequency && m != microframe) continue;
        // Frequencies vary fastest in the payload: with 2 frequencies and 3 microframes each,
        // accumulation 1, microframe 2, frequency 1 is group (1 * 3 + 2) * 2 + 1 = 11.
        const std::uint64_t group = (a * per_frequency + m) * frequencies + f;
        for (std::uint64_t c = 0; c < lists.components; ++c) {
          lists.offsets.push_back(configuration.phase_steps[group * lists.components + c] * size + group * stride);
        }
        lists.frequencies.push_back(static_cast<std::uint32_t>(f));
      }
    }
  }
}

sample_grid region_grid(const auto_exposure_parameters_t& parameters) {
  const std::uint64_t sx = parameters.subsampling_ratio_x;
  const std::uint64_t sy = parameters.subsampling_ratio_y;
  const roi_t& roi = parameters.roi;
  // Rounds up, so a partial last step still yields a sample: a width of 10 at ratio 3 gives 4
  // columns, at 0, 3, 6 and 9, the last still inside the region.
  return {roi.x, roi.y, (roi.width + sx - 1) / sx, (roi.height + sy - 1) / sy, sx, sy};
}

std::uint64_t image_grid_size(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters) {
  const std::uint64_t sx = parameters.subsampling_ratio_x;
  const std::uint64_t sy = parameters.subsampling_ratio_y;
  return ((configuration.native_height + sy - 1) / sy) * ((configuration.native_width + sx - 1) / sx);
}

void region_maximum_image(const std::uint8_t* payload, const component_lists& lists, std::uint64_t width,
                          const sample_grid& grid, std::span<std::int16_t> image, maximum_image_form form) {
  // Sample by sample over every component, so that each sample is written
  // once. A tap's low 12 bits capped at 2047 are its sample: the saturation
  // bit 11 lifts a marked tap past the cap. The cap commutes with the
  // maximum, so it is applied once.
  const std::uint64_t* const offsets = lists.offsets.data();
  const std::uint64_t planes = lists.size() * lists.components;
  const std::uint64_t step = pixel_bytes * grid.step_x;
  const auto reading = [](const std::uint8_t* word) {
    return static_cast<std::uint16_t>((word[0] | (word[1] << 8)) & tap_bits);
  };
  for (std::uint64_t row = 0; row < grid.rows; ++row) {
    // Source rows advance by the native width, output rows by the grid's columns, so the image is
    // packed without gaps.
    const std::uint8_t* first = payload + pixel_bytes * ((grid.y + row * grid.step_y) * width + grid.x);
    std::int16_t* samples = image.data() + row * grid.columns;
    std::uint64_t column =
        form == maximum_image_form::sse ? row_maximum_sse(first, grid.columns, step, offsets, planes, samples) : 0;
    for (; column < grid.columns; ++column) {
      const std::uint8_t* pixel = first + column * step;
      std::uint16_t largest = 0;
      for (std::uint64_t p = 0; p < planes; ++p) {
        const std::uint8_t* at = pixel + offsets[p];
        largest = std::max({largest, reading(at), reading(at + 2)});
      }
      samples[column] = static_cast<std::int16_t>(std::min(largest, tap_ceiling));
    }
  }
}

void region_maximum_image(const std::uint8_t* payload, const component_lists& lists, std::uint64_t width,
                          const sample_grid& grid, std::span<std::int16_t> image) {
  static const maximum_image_form form =
      tq::cpu::use_sse41() ? maximum_image_form::sse : maximum_image_form::portable;
  region_maximum_image(payload, lists, width, grid, image, form);
}

tap_statistics pixel_statistics(const std::uint8_t* payload, const component_lists& lists, std::uint64_t pixel) {
  tap_statistics statistics;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    std::int64_t difference[4] = {};
    for (std::uint64_t c = 0; c < lists.components; ++c) {
      const std::uint8_t* at = payload + lists.list(k)[c] + pixel_bytes * pixel;
      const std::int16_t a = first_tap(at);
      const std::int16_t b = second_tap(at);
      statistics.active += std::abs(a - b);
      statistics.common += std::min(a, b);
      // Only the first four components enter the amplitude, and absent ones count as 0.
      // Differences 100, 20, -60 and -20 add |100 + 60| + |20 + 20| = 200.
      if (c < 4) difference[c] = a - b;
    }
    statistics.amplitude += std::abs(difference[0] - difference[2]) + std::abs(difference[1] - difference[3]);
  }
  return statistics;
}

std::int64_t truncate(double value) {
  // Just below 2^63 (about 9.22e18), so whatever passes both comparisons converts without
  // overflow. NaN is answered first, because it would fail both and reach a cast that is undefined
  // for it.
  constexpr double limit = 9.2e18;
  if (std::isnan(value)) return 0;
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace tessera::ae
