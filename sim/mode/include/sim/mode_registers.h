#pragma once

// The register values that configure a sensor for one mode: what a start
// sequence of the mode must leave in the sensor.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/mode_facts.h"
#include "sim/sensor_map.h"

namespace sim {

struct mode_settings {
  mode_facts mode;
  std::uint32_t dutof_mode = 0;  // the pixel format streamed
  bool uid32 = false;            // the sensor also carries "tagid32"
};

// `mode` on `sensor`, streaming the pixel format `dutof_mode`, or the
// sensor's reset one when none is given.
mode_settings settings_of(const mode_facts& mode, const sensor_map& sensor,
                          std::optional<std::uint32_t> dutof_mode = std::nullopt);

using register_values = std::vector<std::pair<std::string, std::uint32_t>>;

// Field name → value: geometry, format, uid, one frequency per microframe
// (that of its first component), one phase step per component, and the
// timing rounded to the nearest whole: integration and line length in
// master-clock cycles, the set-up in lines (frame_su_line) and the rest of
// the nominal period in lines (frame_length_line), for a sensor whose period
// is frame_length_line x line_length + frame_su_length.
register_values expected_registers(const mode_settings& settings);

}  // namespace sim
