#pragma once

// The register values that configure a sensor for one mode, derived from the
// mode's meta data: what a start sequence must leave in the sensor.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct mode_settings {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;
  std::uint32_t uframes = 0;
  std::uint32_t dutof_mode = 0;
  std::int32_t stream_type = 0;
  std::uint32_t uid = 0;
  bool uid32 = false;                      // the sensor also carries "tagid32"
  std::vector<double> frequencies;         // hertz, one per component of every microframe
  std::vector<double> phase_steps;         // degrees, likewise
  double master_clock = 0;                 // hertz
  double integration_length = 0;          // seconds
  double line_length = 0;
  double frame_su_length = 0;             // the frame set-up at the start of each period
  double frame_period = 0;                // seconds from frame start to frame start
};

using register_values = std::vector<std::pair<std::string, std::uint32_t>>;

// Field name → value: geometry, format, uid, one frequency per microframe
// (that of its first component), one phase step per component, and the
// timing rounded to the nearest whole: integration and line length in
// master-clock cycles, the set-up in lines (frame_su_line) and the rest of
// the period in lines (frame_length_line), for a sensor whose period is
// frame_length_line x line_length + frame_su_length.
register_values expected_registers(const mode_settings& mode);

}  // namespace sim
