/*
 * Turns a mode and a sensor into the named register values the sensor should hold. settings_of
 * first fixes the pixel format and whether the wide tag exists; expected_registers then lists the
 * values, leaving out those whose source data is absent.
 */
#include "sim/mode_registers.h"

#include <cmath>

namespace sim {
namespace {

// Rounds to nearest; zero, negative and NaN input all give 0.
std::uint32_t whole(double value) { return value > 0 ? static_cast<std::uint32_t>(std::llround(value)) : 0; }

}  // namespace

mode_settings settings_of(const mode_facts& mode, const sensor_map& sensor, std::optional<std::uint32_t> dutof_mode) {
  // An explicitly asked format 0 counts as given and does not fall back to the reset value.
  if (!dutof_mode) {
    const auto* format = sensor.find("dutof_mode");
    dutof_mode = format == nullptr ? 0 : format->reset;
  }
  return {mode, *dutof_mode, sensor.find("tagid32") != nullptr};
}

register_values expected_registers(const mode_settings& settings) {
  const auto& mode = settings.mode;
  register_values values{
      {"width", mode.width},
      {"height", mode.height},
      {"component_count", mode.components},
      {"uframe_count", mode.microframes},
      {"dutof_mode", settings.dutof_mode},
      {"stream_type", static_cast<std::uint32_t>(mode.stream_type)},
      {"tagid", mode.uid & 0xFFFFu},
      {"integ_clk", whole(mode.integration_length * mode.master_clock)},
      {"line_length_clk", whole(mode.line_length * mode.master_clock)},
  };
  if (settings.uid32) {
    values.emplace_back("tagid32", mode.uid);
  }
  // The sensor times a frame as frame_length_line lines behind the set-up:
  // period = frame_length_line x line_length + frame_su_length.
  if (mode.line_length > 0) {
    // At 30 frames per second, a 0.1 ms set-up and lines of 8.3333 us, (33.3333 - 0.1) ms / 8.3333
    // us gives 3988 lines.
    values.emplace_back("frame_length_line", whole((mode.nominal_period() - mode.frame_su_length) / mode.line_length));
    values.emplace_back("frame_su_line", whole(mode.frame_su_length / mode.line_length));
  }
  for (std::size_t uframe = 0; uframe < mode.microframes; ++uframe) {
    // Both lists run through all microframes in turn: with 4 components, microframe 1 starts at
    // entry 4. The bounds checks skip names that a short list cannot fill.
    const auto first = uframe * mode.components;
    if (first < mode.frequencies.size()) {
      values.emplace_back("mod_freq_u" + std::to_string(uframe), whole(mode.frequencies[first]));
    }
    for (std::size_t component = 0; component < mode.components; ++component) {
      if (first + component < mode.phase_steps.size()) {
        values.emplace_back("phase_step_u" + std::to_string(uframe) + "_c" + std::to_string(component),
                            whole(mode.phase_steps[first + component]));
      }
    }
  }
  return values;
}

}  // namespace sim
