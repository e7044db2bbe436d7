#include "processing/dual_frequency_microframes.h"
#include "processing/mode_check.h"

#include <climits>
#include <cmath>

namespace tessera {

namespace {

// Why one frequency's reads leave the frame, or nothing.
std::optional<std::string> read_fault(const configuration_data_t& configuration, std::int64_t f) {
  using wide = unsigned __int128;
  const wide width = configuration.native_width;
  const wide pixels = width * configuration.native_height;
  const wide microframes = wide{configuration.number_of_microframes} * configuration.accumulation_size;
  const wide microframe_size = configuration.payload_size / microframes;
  const wide stride = pixels + wide{configuration.lines_to_skip} * width;
  const wide bytes = configuration.bytes_per_pixel;
  const auto& steps = configuration.phase_steps;
  std::optional<std::string> fault;
  std::size_t conversions = 0;
  for_each_conversion(configuration, f, [&](std::int64_t p, std::int64_t c) {
    ++conversions;
    if (p < 0 || static_cast<wide>(p) >= microframes) {
      fault = "microframe " + std::to_string(p) + " beyond the frame";
    } else if (c < 0 || static_cast<wide>(c) + phase_components > steps.size()) {
      fault = "phase step index " + std::to_string(c) + " beyond the phase steps";
    } else {
      for (std::size_t k = 0; k < phase_components && !fault; ++k) {
        const auto step = steps[static_cast<std::size_t>(c) + k];
        if (wide{step} * bytes * stride + pixels * bytes > microframe_size) {
          fault = "component " + std::to_string(step) + " beyond its microframe";
        }
      }
    }
    return !fault;
  });
  if (!fault && conversions == 0) fault = "no microframe for frequency " + std::to_string(f);
  return fault;
}

}  // namespace

iq_source iq_source_of(const configuration_data_t& configuration, std::int64_t frequency) {
  const auto& parameters = configuration.processor_parameters;
  if (parameters.accumulate_iq_hdr_enable) {
    return frequency == parameters.accumulate_iq_hdr_frequency_index ? iq_source::hdr_pair : iq_source::hdr_copy;
  }
  if (configuration.accumulation_size <= 1 && configuration.number_of_microframes < 4) return iq_source::single;
  return iq_source::accumulated;
}

std::optional<std::string> dual_frequency_mode_fault(const configuration_data_t& configuration) {
  if (configuration.modulation_frequencies.size() != frequency_slots) {
    return std::to_string(configuration.modulation_frequencies.size()) + " modulation frequencies";
  }
  if (configuration.unambiguous_ranges.size() != frequency_slots) {
    return std::to_string(configuration.unambiguous_ranges.size()) + " unambiguous ranges";
  }
  const std::uint64_t pixels = std::uint64_t{configuration.native_width} * configuration.native_height;
  if (configuration.native_width > INT32_MAX || configuration.native_height > INT32_MAX || pixels > INT32_MAX) {
    return "pixel count beyond 32 bits";
  }
  if (configuration.number_of_microframes == 0 || configuration.accumulation_size == 0) {
    return "no microframes or no accumulation";
  }
  // Dealiasing counts the turns of each frequency within the effective range.
  const float effective = configuration.effective_unambiguous_range;
  for (const float range : configuration.unambiguous_ranges) {
    if (!(std::trunc(effective / range + 0.5f) >= 1.0f)) return "effective range below half a turn";
  }
  const auto& parameters = configuration.processor_parameters;
  if (parameters.accumulate_iq_hdr_enable && parameters.accumulate_iq_hdr_frequency_index != 0 &&
      parameters.accumulate_iq_hdr_frequency_index != 1) {
    return "IQ HDR frequency index " + std::to_string(parameters.accumulate_iq_hdr_frequency_index);
  }
  for (std::int64_t f = 0; f < static_cast<std::int64_t>(frequency_slots); ++f) {
    if (auto fault = read_fault(configuration, f)) return fault;
  }
  return std::nullopt;
}

}  // namespace tessera
