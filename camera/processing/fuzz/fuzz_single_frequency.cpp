// A small single-frequency mode, its calibration, lens, processor
// parameters, properties and frame, all from the input, through configure,
// process and the blockage check: whatever they hold, configure accepts or
// refuses with a record, and process reads only the payload and writes only
// its planes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "processing/single_frequency_processor.h"
#include "processor_fuzz_input.h"

namespace {

using namespace tessera;
using namespace tessera::fuzzing;

configuration_data_t read_mode(input_reader& in) {
  configuration_data_t c;
  c.uid = 0x7001;
  c.native_width = in.next<std::uint8_t>() % 40 + 1;
  c.native_height = in.next<std::uint8_t>() % 30 + 1;
  c.bytes_per_pixel = in.next<std::uint8_t>() % 6;
  c.number_of_microframes = in.next<std::uint8_t>() % 3;
  c.accumulation_size = in.next<std::uint8_t>() % 4;
  c.number_of_components = in.next<std::uint8_t>() % 7;
  c.lines_to_skip = in.next<std::uint8_t>() % 3;
  for (int k = 0; k < 4; ++k) c.phase_steps.push_back(in.next<std::uint8_t>() % 8);
  auto& p = c.processor_parameters;
  const auto flags = in.next<std::uint8_t>();
  apply_parameter_flags(c, flags);
  p.accumulate_iq_hdr_short_microframe_index = in.next<std::uint8_t>() % 3;
  p.accumulate_iq_hdr_long_microframe_index = in.next<std::uint8_t>() % 3;
  for (auto& point : p.color_dependency_correction_control_points_single) point = in.next<float>();
  p.depth_integration_correction_slope = in.next<float>();
  c.unambiguous_ranges = {in.next<float>()};
  c.effective_unambiguous_range = in.next<float>();
  c.region_of_interest = {in.next<std::uint8_t>(), in.next<std::uint8_t>(), in.next<std::uint8_t>(),
                          in.next<std::uint8_t>()};
  c.detect_blk_parameters.roi = {in.next<std::uint8_t>(), in.next<std::uint8_t>(), in.next<std::uint8_t>(),
                                 in.next<std::uint8_t>()};
  static constexpr std::uint32_t presets[] = {0, 1, 2, 3, 65535};
  c.tsfilter_preset_post = presets[in.next<std::uint8_t>() % 5];
  c.mode_meta.integration_length = in.next<float>();
  c.auto_exposure_parameters.algo_id = 7;  // the auto exposure has a target of its own
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_reader in(std::span(data, size));
  single_frequency_processor processor({});
  run_frames(processor, read_mode(in), in);
  return 0;
}
