// A 64x16 two-frequency mode whose counts, steps, ranges, region and
// processor parameters, calibration, lens, properties and frame all come
// from the input, through configure, process and the blockage check:
// whatever they hold, configure accepts or refuses with a record, and
// process reads only the payload and writes only its planes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "processing/dual_frequency_processor.h"
#include "processor_fuzz_input.h"

namespace {

using namespace tessera;
using namespace tessera::fuzzing;

// Half the speed of light in metres per second, so dividing by a frequency in hertz gives a range
// in metres. The exact 149896229 is not a float; neighbouring floats are 16 apart at this size.
constexpr float half_light_speed = 149896224.0f;

// The pairs of the bundle's modes, or any two values of the input.
void read_frequencies(input_reader& in, configuration_data_t& c) {
  const auto choice = in.next<std::uint8_t>() % 4;
  if (choice == 0) {
    // Raw input bits, so zero, negative, infinite and NaN frequencies all occur. Braces evaluate
    // from left to right, which fixes which bytes become the first frequency.
    c.modulation_frequencies = {in.next<float>(), in.next<float>()};
  } else if (choice == 1) {
    c.modulation_frequencies = {40.8e6f, 61.2e6f};
  } else if (choice == 2) {
    c.modulation_frequencies = {60e6f, 100e6f};
  } else {
    c.modulation_frequencies = {40.8e6f, 61.2e6f, 81.6e6f};
  }
  // For example, 40.8 MHz gives about 3.674 m and 61.2 MHz about 2.449 m.
  for (const float frequency : c.modulation_frequencies) c.unambiguous_ranges.push_back(half_light_speed / frequency);
  // 20.4 MHz is the largest common divisor of 40.8, 61.2 and 81.6 MHz. Its range of about 7.348 m
  // is two ranges of the first and three of the second.
  c.effective_unambiguous_range = half_light_speed / 20.4e6f;
  // An odd byte replaces the derived ranges with two raw values, so the list can be shorter than
  // that of three frequencies and need not agree with it.
  if ((in.next<std::uint8_t>() & 1) != 0) {
    c.unambiguous_ranges = {in.next<float>(), in.next<float>()};
    c.effective_unambiguous_range = in.next<float>();
  }
}

void read_parameters(input_reader& in, configuration_data_t& c) {
  auto& p = c.processor_parameters;
  // One 16-bit word drives several settings. With 0x0580, bit 7 turns the forced index on, bit 8
  // gives selector 1, and the bits from 9 up hold 2, so the cancel mode is 2 % 3 = 2.
  const auto flags = in.next<std::uint16_t>();
  apply_parameter_flags(c, flags);
  p.dealias_index_dual_forced_enable = (flags & 128) != 0;
  p.dealias_input_confidence_selector = (flags >> 8) & 1;
  p.dealias_index_dual_mixed_cancel_mode = (flags >> 9) % 3;
  // The frequency index reaches 2, one past the end of a two-frequency mode, and the microframe
  // indices reach 3 whatever number of microframes was read.
  p.accumulate_iq_hdr_frequency_index = in.next<std::uint8_t>() % 3;
  p.accumulate_iq_hdr_short_microframe_index = in.next<std::uint8_t>() % 4;
  p.accumulate_iq_hdr_long_microframe_index = in.next<std::uint8_t>() % 4;
  for (float* value : {&p.dealias_index_dual_mixed_invalid_th_ratio, &p.dealias_index_dual_mixed_invalid_th_offset,
                       &p.dealias_index_dual_mixed_blend_high_ratio, &p.dealias_index_dual_mixed_blend_low_ratio,
                       &p.dealias_index_dual_mixed_diff_low_limit, &p.dealias_index_dual_mixed_diff_high_limit,
                       &p.depth_integration_correction_slope}) {
    *value = in.next<float>();
  }
  for (auto& point : p.color_dependency_correction_control_points_dual_low) point = in.next<float>();
  for (auto& point : p.color_dependency_correction_control_points_dual_high) point = in.next<float>();
}

// Only the uid, the 64 x 16 size and the exposure algorithm are fixed. The order of the reads
// decides which input byte feeds which field, so moving one changes what a saved input means.
configuration_data_t read_mode(input_reader& in) {
  configuration_data_t c;
  c.uid = 0x7002;
  c.native_width = 64;
  c.native_height = 16;
  c.bytes_per_pixel = in.next<std::uint8_t>() % 6;
  c.number_of_microframes = in.next<std::uint8_t>() % 6;
  c.accumulation_size = in.next<std::uint8_t>() % 4;
  c.number_of_components = in.next<std::uint8_t>() % 7;
  c.lines_to_skip = in.next<std::uint8_t>() % 3;
  // Up to 24 steps, each from 0 to 7, drawn independently of the microframe and component counts,
  // so the list may be empty or fail to match them.
  const auto steps = in.next<std::uint8_t>() % 25;
  for (int k = 0; k < steps; ++k) c.phase_steps.push_back(in.next<std::uint8_t>() % 8);
  read_frequencies(in, c);
  read_parameters(in, c);
  // Each value spans 0 to 255, so a region can reach well outside the 64 x 16 image.
  c.region_of_interest = {in.next<std::uint8_t>(), in.next<std::uint8_t>(), in.next<std::uint8_t>(),
                          in.next<std::uint8_t>()};
  c.detect_blk_parameters.roi = {in.next<std::uint8_t>(), in.next<std::uint8_t>(), in.next<std::uint8_t>(),
                                 in.next<std::uint8_t>()};
  static constexpr std::uint32_t presets[] = {0, 1, 2, 3, 8, 9, 77, 65535};
  c.tsfilter_preset_pre_low_fmod = presets[in.next<std::uint8_t>() % 8];
  c.tsfilter_preset_pre_high_fmod = presets[in.next<std::uint8_t>() % 8];
  c.tsfilter_preset_post = presets[in.next<std::uint8_t>() % 8];
  c.mode_meta.integration_length = in.next<float>();
  c.auto_exposure_parameters.algo_id = 7;  // the auto exposure has a target of its own
  c.auto_exposure_parameters.target_active_typical_exposure_time = in.next<std::uint16_t>();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_reader in(std::span(data, size));
  // A new processor for each input keeps results independent of earlier inputs, so a failing input
  // can be replayed alone.
  dual_frequency_processor processor({});
  run_frames(processor, read_mode(in), in);
  std::int32_t horizontal = 0, vertical = 0;
  // The factors must be available and at least 1 even after a refused configuration, since nothing
  // here depends on how run_frames ended.
  if (!processor.get_binning_factors(horizontal, vertical) || horizontal < 1 || vertical < 1) std::abort();
  return 0;
}
