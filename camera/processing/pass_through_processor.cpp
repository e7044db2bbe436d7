/*
 * Answers the processor calls with little state: configure allocates the output, process marks it
 * ready, and the filter lists stay empty. The real work is in run_auto_exposure, which folds the
 * four phase components of each microframe into one largest magnitude per region pixel, counts the
 * pixels at two levels and moves at most one place along the exposure list. configure has to come
 * before process, while run_auto_exposure needs only its arguments and resets brightest_ itself.
 */
#include "processing/pass_through_processor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <optional>

#include "config/records/error_record.h"
#include "processing/mode_check.h"

namespace tessera {

namespace {

// Component starts are counted in units of four bytes, but samples inside a component are read
// three bytes apart, so the two sizes must not be exchanged.
constexpr std::uint64_t sample_bytes = 4;   // the samples this auto exposure reads
constexpr std::uint64_t stored_sample = 3;  // bytes of one sample inside a component
constexpr const char* not_configured = "processor is not configured";

// Bytes 0 and 1 hold a signed 13-bit sample, byte 2 a coarse count.
std::int16_t sample_value(const std::uint8_t* sample) {
  // The top three bits of byte 1 are dropped. Bytes FF 1F 02 give the word 0x1FFF, which is -1, so
  // the result is 1 + 16 * 2 = 33. The largest possible result, 4096 + 16 * 255 = 8176, fits 16
  // bits.
  const int word = (sample[0] | (sample[1] << 8)) & 0x1FFF;
  const int signed_word = word >= 0x1000 ? word - 0x2000 : word;
  return static_cast<std::int16_t>(std::abs(signed_word) + 16 * sample[2]);
}

// How far below saturation a pixel counts as bright, by the exposure's
// place in the list; places from 10 on use the last level.
std::int16_t bright_level(std::uint16_t saturation, std::size_t index) {
  // At saturation 2000 the first exposure gives 2000 * 389 / 1670 = 465, so pixels count as bright
  // from 1535. The last level is 0, which makes bright and saturated the same test.
  static constexpr std::array<int, 10> parts{389, 304, 240, 208, 190, 153, 151, 139, 120, 0};
  return static_cast<std::int16_t>(saturation * parts[std::min(index, parts.size() - 1)] / 1670);
}

// Where each of the four phase components starts inside a microframe, or
// nothing when the mode's counts, ranks or region do not fit its frame.
std::optional<std::array<std::uint64_t, phase_components>> component_offsets(const configuration_data_t& configuration,
                                                                             const roi_t& region,
                                                                             std::uint64_t microframe_size) {
  const std::uint64_t width = configuration.native_width;
  const std::uint64_t height = configuration.native_height;
  if (configuration.phase_steps.size() < phase_components) return std::nullopt;
  if (std::uint64_t{region.x} + region.width > width || std::uint64_t{region.y} + region.height > height) {
    return std::nullopt;
  }
  // Wide enough that no product of 32-bit sizes and a 64-bit rank wraps.
  using wide = unsigned __int128;
  std::array<std::uint64_t, phase_components> offsets{};
  for (std::size_t k = 0; k < phase_components; ++k) {
    const auto rank = configuration.phase_steps[k];
    if (rank >= configuration.number_of_components) return std::nullopt;
    // One row of samples lies before each component: with width 4, height 2 and rank 1 the offset
    // is (1 * (8 + 4) + 4) * 4 = 64 bytes. The whole component, up to byte 64 + 3 * 8 = 88, must
    // then fit the microframe, which together with the region test bounds the reads in
    // run_auto_exposure.
    const wide offset = (wide{rank} * (width * height + width) + width) * sample_bytes;
    if (offset + wide{stored_sample} * width * height > microframe_size) return std::nullopt;
    offsets[k] = static_cast<std::uint64_t>(offset);
  }
  return offsets;
}

}  // namespace

bool pass_through_processor::select_preset(const configuration_data_t&, std::uint64_t, std::int32_t,
                                           tq720_error_details_t* error) {
  set_error(error, 0, error_text::success);
  return true;
}

// A repeated call replaces both objects. process takes a null output_ as the sign that this never
// ran.
bool pass_through_processor::configure(const configuration_data_t&, const calibration_entry&,
                                       const phasekit_intrinsics_t&, const processing_properties&,
                                       std::span<const std::uint8_t>, tq720_error_details_t* error) {
  output_ = std::make_unique<processor_output_t>();
  output_info_ = std::make_unique<processor_output_info_t>();
  set_error(error, 0, error_text::success);
  return true;
}

process_result pass_through_processor::process(const configuration_data_t&, const calibration_entry&,
                                               const std::uint8_t*, const orla_meta_data&, const processing_properties&,
                                               std::int32_t, tq720_error_details_t* error) {
  if (!output_) {
    set_error(error, -1, not_configured);
    return {false, -1};
  }
  output_->ready = 1;
  set_error(error, 0, error_text::success);
  return {true, 0};
}

exposure_decision pass_through_processor::run_auto_exposure(const configuration_data_t& configuration,
                                                            const std::uint8_t* payload, const orla_meta_data& meta,
                                                            const auto_exposure_parameters_t& parameters,
                                                            const std::vector<std::int32_t>& exposures) {
  const std::uint64_t parts = configuration.accumulation_size * configuration.number_of_microframes;
  if (configuration.bytes_per_pixel != sample_bytes || parts == 0) return {};
  // Rounds down, so the microframes together never exceed payload_size.
  const std::uint64_t microframe_size = configuration.payload_size / parts;
  const auto& region = parameters.roi;
  const auto offsets = component_offsets(configuration, region, microframe_size);
  if (microframe_size == 0 || !offsets) return {};

  // An exposure the list does not hold has no neighbour to step to.
  const auto current = std::find(exposures.begin(), exposures.end(), meta.extra_data.exposure);
  if (current == exposures.end()) return {false, meta.extra_data.exposure};
  const auto index = static_cast<std::size_t>(current - exposures.begin());
  const std::uint64_t width = configuration.native_width;
  // Clears the last frame's values; 0 is a neutral start because sample_value is never negative.
  brightest_.assign(std::size_t{region.width} * region.height, 0);
  for (std::uint64_t part = 0; part < parts; ++part) {
    const std::uint8_t* microframe = payload + part * microframe_size;
    for (const auto offset : *offsets) {
      auto* brightest = brightest_.data();
      for (std::uint64_t y = region.y; y < std::uint64_t{region.y} + region.height; ++y) {
        const std::uint8_t* sample = microframe + offset + stored_sample * (y * width + region.x);
        for (std::uint32_t x = 0; x < region.width; ++x, sample += stored_sample, ++brightest) {
          *brightest = std::max(*brightest, sample_value(sample));
        }
      }
    }
  }

  const std::uint16_t saturation = parameters.saturation_threshold;
  const auto saturated_at = static_cast<std::int16_t>(saturation);
  const auto bright_at = static_cast<std::int16_t>(saturation - bright_level(saturation, index));
  // 1.25 percent of the native frame, 481 pixels at 224 by 172, but no more than the region holds,
  // so that a small region can still reach the saturation limit.
  const auto limit = std::min<std::uint64_t>(
      brightest_.size(), static_cast<std::uint64_t>(0.0125 * configuration.native_width * configuration.native_height));
  const auto bright = static_cast<std::uint64_t>(
      std::count_if(brightest_.begin(), brightest_.end(), [&](std::int16_t v) { return v >= bright_at; }));
  const auto saturated = static_cast<std::uint64_t>(
      std::count_if(brightest_.begin(), brightest_.end(), [&](std::int16_t v) { return v >= saturated_at; }));

  // Saturation is tested first since saturated pixels count as bright too. Lower places are taken
  // to be shorter exposures: with the list 100, 200, 400, a current 200 and a limit of 481, 500
  // saturated pixels give 100, 300 bright ones give 400, and otherwise 200 stays.
  if (index != 0 && saturated >= limit) return {true, exposures[index - 1]};
  if (index + 1 < exposures.size() && bright <= limit) return {true, exposures[index + 1]};
  return {false, exposures[index]};
}

std::int32_t pass_through_processor::detect_blockage(const configuration_data_t&, const orla_meta_data&) { return 0; }

std::vector<ts_filter*> pass_through_processor::get_pre_filters() { return {}; }

std::vector<ts_filter*> pass_through_processor::get_filters() { return {}; }

bool pass_through_processor::get_binning_factors(std::int32_t& horizontal, std::int32_t& vertical) {
  horizontal = 1;
  vertical = 1;
  return true;
}

}  // namespace tessera
