/*
 * Turns the meta data of one mode into ranges, frame and chunk sizes, a frame rate and phase
 * ranks, then fits them to a region and to the caller's frame rate. derive_mode_values checks
 * counts, frequencies and clock before it writes to the configuration, but a later check can still
 * fail and leave it partly filled. apply_user_frame_rate works on the real_frame_rate,
 * payload_size and number_of_frame_chunks left there, so it has to run afterwards. Payload
 * arithmetic goes through product, which reports overflow instead of wrapping. native_region and
 * phase_step_ranks depend on their arguments alone.
 */
#include "config/mode_derivation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tessera/log_manager.h>

#include "config/limits.h"
#include "config/records/error_record.h"
#include "config/software_id_traits.h"

namespace tessera {
namespace {

constexpr const char* meta_failed = "failed to read meta data";
constexpr const char* phase_steps_failed = "unexpected number of phase steps";
constexpr const char* accumulation_failed = "incompatible accumulation size";
constexpr double two_to_32 = 4294967296.0;

// Distinct frequencies ascending; nothing when one is outside [1 Hz, 2^32 Hz).
std::optional<std::vector<float>> distinct_frequencies(std::vector<float> frequencies) {
  for (const auto frequency : frequencies) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // bounds keep the later cast to 32 bits defined and its result at least 1, so the gcd is never
    // 0.
    if (!(frequency >= 1.0f && static_cast<double>(frequency) < two_to_32)) {
      return std::nullopt;
    }
  }
  std::sort(frequencies.begin(), frequencies.end());
  // std::unique removes only neighbouring duplicates, hence the sort before it.
  frequencies.erase(std::unique(frequencies.begin(), frequencies.end()), frequencies.end());
  if (frequencies.empty()) {
    return std::nullopt;
  }
  return frequencies;
}

// Multiplies in 64 bits and gives nothing on overflow. Factors are taken in order, so a zero after
// an overflow does not rescue the result.
std::optional<std::uint64_t> product(std::initializer_list<std::uint64_t> factors) {
  std::uint64_t result = 1;
  for (const auto factor : factors) {
    if (__builtin_mul_overflow(result, factor, &result)) {
      return std::nullopt;
    }
  }
  return result;
}

std::uint64_t bytes_per_pixel_of(std::uint32_t sensor_type, std::uint32_t dutof_mode) {
  const std::uint32_t wide_mode = sensor_type == sensor_type_720 ? 4 : 8;
  return dutof_mode == wide_mode ? 4 : 2;
}

}  // namespace

// Takes the steps as one list running on over the microframes and wrapping at its end. With four
// components and one microframe, steps 0, 0.5, 0.25, 0.75 sort to 0, 0.25, 0.5, 0.75 and give
// ranks 0, 2, 1, 3.
std::optional<std::vector<std::uint64_t>> phase_step_ranks(const std::vector<float>& steps,
                                                           std::uint32_t components, std::uint32_t microframes) {
  const std::uint64_t n = steps.size();
  const std::uint64_t total = static_cast<std::uint64_t>(components) * microframes;
  // The n == 0 test must come first, as the remainder by zero is undefined.
  if (n == 0 || total % n != 0) {
    return std::nullopt;
  }
  // A total order in which NaN, equal to no step, sorts last: equal ranges
  // then hold exactly the ranks whose step compares equal.
  const auto nan_last = [](float a, float b) { return !std::isnan(a) && (std::isnan(b) || a < b); };
  // Each pass over the list meets the same steps at each microframe, so one
  // pass is ranked and then repeated.
  std::vector<std::uint64_t> pass;
  std::vector<float> own(components);
  for (std::uint64_t microframe = 0; microframe < microframes; ++microframe) {
    // With six steps and three components, microframe 1 starts at step 3. The 64-bit loop counter
    // keeps the multiplication from wrapping.
    const auto start = (microframe * components) % n;
    for (std::uint64_t j = 0; j < components; ++j) {
      own[j] = steps[(start + j) % n];
    }
    auto sorted = own;
    std::sort(sorted.begin(), sorted.end(), nan_last);
    for (const auto step : own) {
      // A NaN step adds no rank, but it still took part in the sort, behind the numbers, so it
      // does not shift their ranks.
      if (std::isnan(step)) {
        continue;
      }
      const auto [first, last] = std::equal_range(sorted.begin(), sorted.end(), step, nan_last);
      for (auto rank = first; rank != last; ++rank) {
        pass.push_back(static_cast<std::uint64_t>(rank - sorted.begin()));
      }
    }
  }
  std::vector<std::uint64_t> ranks;
  ranks.reserve(pass.size() * (total / n));
  for (std::uint64_t round = 0; round < total / n; ++round) {
    ranks.insert(ranks.end(), pass.begin(), pass.end());
  }
  return ranks;
}

bool derive_mode_values(configuration_data_t& c, std::uint32_t sensor_type, tq720_error_details_t* error) {
  const auto& m = c.mode_meta;
  // Comes before any use of the counts, since they size the buffers and loops in phase_step_ranks.
  // A count of -1 in the table arrives here as a huge unsigned value and is refused by the upper
  // bound.
  if (m.uframe_count < 1 || m.uframe_count > max_microframes || m.component_count < 1 ||
      m.component_count > max_components_per_microframe) {
    log_error("mode 0x{:08x}: component_count {} and uframe_count {} are beyond any sensor (1 to {} components, 1 "
              "to {} microframes)",
              c.uid, m.component_count, m.uframe_count, max_components_per_microframe, max_microframes);
    return fail(error, -1, meta_failed);
  }
  const auto frequencies = distinct_frequencies(m.modulation_frequencies);
  if (!frequencies) {
    log_error("mode 0x{:08x}: no modulation frequency, or one outside 1 Hz to 2^32 Hz", c.uid);
    return fail(error, -1, meta_failed);
  }
  // Zero is accepted. isfinite turns away NaN and infinity, and the upper bound keeps the value
  // within an unsigned 32-bit integer.
  if (!(std::isfinite(m.master_clock) && m.master_clock >= 0.0f && static_cast<double>(m.master_clock) < two_to_32)) {
    log_error("mode 0x{:08x}: master clock {} is not a 32-bit frequency", c.uid, m.master_clock);
    return fail(error, -1, meta_failed);
  }
  c.modulation_frequencies = *frequencies;
  c.unambiguous_ranges.clear();
  for (const auto frequency : c.modulation_frequencies) {
    c.unambiguous_ranges.push_back(half_speed_of_light / frequency);
  }
  // Two frequencies together repeat at their greatest common divisor, taken on whole hertz: 80 MHz
  // and 100 MHz share 20 MHz, so about 7.49 m instead of 1.87 m and 1.50 m. With any other number
  // of frequencies the range of the lowest one is used, which is first after the sort.
  c.effective_unambiguous_range =
      c.modulation_frequencies.size() == 2
          ? half_speed_of_light / static_cast<float>(gcd(static_cast<std::uint32_t>(c.modulation_frequencies[0]),
                                                         static_cast<std::uint32_t>(c.modulation_frequencies[1])))
          : c.unambiguous_ranges.front();
  c.native_width = m.hardware_width;
  c.native_height = m.hardware_height;
  c.number_of_microframes = m.uframe_count;
  c.number_of_components = m.component_count;
  c.bytes_per_pixel = bytes_per_pixel_of(sensor_type, m.dutof_mode);

  // Reads lines_to_skip and meta_frames from the configuration, so the caller must have set them,
  // and bytes_per_pixel from just above. For 640 x 480, four components, one microframe, one meta
  // frame, 2 bytes and no skipped lines this is 2457600 bytes.
  const auto payload = product({std::uint64_t{c.lines_to_skip} + m.hardware_height, m.component_count,
                                m.hardware_width, m.uframe_count, c.meta_frames, c.bytes_per_pixel});
  const std::uint64_t frames = std::uint64_t{m.uframe_count} * c.meta_frames;
  // Stream type 1 sends each component as a chunk, type 2 everything as one, and the rest one
  // chunk per microframe. Two microframes of four components with one meta frame give 8, 1 and 2
  // chunks.
  const std::uint64_t chunks = m.stream_type == 1 ? frames * m.component_count : m.stream_type == 2 ? 1 : frames;
  if (!payload || chunks > std::numeric_limits<std::uint32_t>::max()) {
    log_error("mode 0x{:08x}: frame size beyond 64 bits", c.uid);
    return fail(error, -1, meta_failed);
  }
  c.payload_size = *payload;
  // An unknown type, -1 from read_stream_type, becomes 0, which matches the
  // one-chunk-per-microframe case chosen above.
  c.stream_type = (m.stream_type == 1 || m.stream_type == 2) ? m.stream_type : 0;
  c.number_of_frame_chunks = static_cast<std::uint32_t>(chunks);

  // Lengths are in seconds. Four components of 0.002 plus a dead time of 0.002 make 0.01 per
  // microframe; two of them plus 0.005 frame dead time make 0.025, thus 40 frames per second.
  const float period =
      (static_cast<float>(m.component_count) * m.component_length + m.uframe_dead_length) *
          static_cast<float>(m.uframe_count) +
      m.frame_dead_length + m.frame_su_length;
  const float real_rate = 1.0f / period;
  // The inverse is tested as well because a tiny positive period can still have an infinite rate.
  if (!(period > 0.0f) || !std::isfinite(period) || !std::isfinite(real_rate)) {
    log_error("mode 0x{:08x}: frame period {} s is not positive", c.uid, period);
    return fail(error, -1, meta_failed);
  }
  c.real_frame_rate = real_rate;

  auto ranks = phase_step_ranks(m.phase_steps, m.component_count, m.uframe_count);
  if (!ranks) {
    return fail(error, -1, phase_steps_failed);
  }
  c.phase_steps = std::move(*ranks);
  c.uid_assign_to_swid = std::any_of(m.register_map.begin(), m.register_map.end(),
                                     [](const register_definition_t& entry) { return entry.name == "tagid32"; });
  return true;
}

roi_t native_region(const region_group_value& region, std::uint32_t native_width, std::uint32_t native_height,
                    bool scale) {
  auto [x, y, width, height] = region;
  std::array<double, 4> values{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                               static_cast<double>(height)};
  if (scale) {
    // A region that ends within 320 x 240 is taken as given for a 320-wide image, any other for a
    // 640-wide one. All four values scale by the width ratio: (80, 60, 160, 120) on a 640-wide
    // sensor becomes (160, 120, 320, 240).
    const double reference = (values[0] + values[2] <= 320.0 && values[1] + values[3] <= 240.0) ? 320.0 : 640.0;
    for (auto& value : values) {
      value = std::trunc(value * native_width / reference);
    }
  }
  // Clamping happens in double before the cast, because converting a negative or too large double
  // to an unsigned integer is undefined.
  const auto at_least_zero = [](double value) { return static_cast<std::uint32_t>(std::clamp(value, 0.0, 4294967295.0)); };
  // An origin beyond the edge makes the remaining width negative, which at_least_zero turns into
  // 0: x 700 on a 640-wide image leaves -60, so width 0.
  const double clamped_width = std::min(values[2], static_cast<double>(native_width) - values[0]);
  const double clamped_height = std::min(values[3], static_cast<double>(native_height) - values[1]);
  return {at_least_zero(values[0]), at_least_zero(values[1]), at_least_zero(clamped_width),
          at_least_zero(clamped_height)};
}

// Payload and chunks are multiplied in place, so a second call on the same configuration would
// multiply them again unless derive_mode_values has refilled it.
bool apply_user_frame_rate(configuration_data_t& c, float user_frame_rate, tq720_error_details_t* error) {
  // The largest float stands for "no rate given" and is compared exactly.
  constexpr float absent = std::numeric_limits<float>::max();
  double accumulation = 1.0;
  if (user_frame_rate != absent) {
    // Rounds to the nearest whole number of sensor frames, halves up: 30 over 12 is 2.5 and gives
    // 3. A zero rate yields infinity here and is caught by the next check.
    accumulation = std::trunc(static_cast<double>(c.real_frame_rate) / user_frame_rate + 0.5);
    if (!(user_frame_rate > 0.0f) || !std::isfinite(user_frame_rate) || !(accumulation < two_to_32)) {
      log_error("user frame rate {} of mode 0x{:04x} is unusable; the sensor's rate is kept", user_frame_rate, c.uid);
      user_frame_rate = absent;
      accumulation = 1.0;
    } else if (accumulation < 1.0) {
      log_error("user frame rate {} of mode 0x{:04x} is above the sensor's {}; no accumulation", user_frame_rate,
                c.uid, c.real_frame_rate);
      accumulation = 1.0;
    }
  }
  // The checks above leave a whole number from 1 to below 2^32, so this cast is exact.
  c.accumulation_size = static_cast<std::uint64_t>(accumulation);
  if (user_frame_rate == absent) {
    c.user_frame_rate = c.real_frame_rate;
    return true;
  }
  c.user_frame_rate = user_frame_rate;
  // user_frame_rate and accumulation_size are already set when this fails; payload and chunks are
  // still those of a single frame.
  if (c.accumulation_size != 1 && (c.number_of_microframes != 1 || c.meta_frames != 1)) {
    log_error("incompatible accumulation size ({}) and uframes ({}) for mode 0x{:04x}", c.accumulation_size,
              c.number_of_microframes, c.uid);
    return fail(error, -1, accumulation_failed);
  }
  const auto payload = product({c.payload_size, c.accumulation_size});
  const auto chunks = product({c.number_of_frame_chunks, c.accumulation_size});
  if (!payload || !chunks || *chunks > std::numeric_limits<std::uint32_t>::max()) {
    log_error("mode 0x{:04x}: accumulated frame size beyond 64 bits", c.uid);
    return fail(error, -1, meta_failed);
  }
  c.payload_size = *payload;
  c.number_of_frame_chunks = static_cast<std::uint32_t>(*chunks);
  return true;
}

}  // namespace tessera
