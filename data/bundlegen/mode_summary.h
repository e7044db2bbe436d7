#pragma once

#include <string>
#include <vector>

#include "configuration_source.h"
#include "mode_source.h"

namespace bundlegen {

// The timing figures of a mode, as the library will derive them.
struct mode_timing {
  bool has_meta = false;
  unsigned width = 0;
  unsigned height = 0;
  unsigned uframes = 0;
  unsigned components = 0;
  std::vector<float> frequencies;  // distinct, ascending
  std::vector<float> phase_steps;
  float component_length = 0;
  float uframe_dead_length = 0;
  float frame_dead_length = 0;
  float frame_su_length = 0;
  float real_frame_rate = 0;
  float range = 0;  // effective unambiguous range in metres
  unsigned bytes_per_pixel = 0;
};

mode_timing timing_of(const mode_source& mode);

// 4 for the wide sample format (dutof mode 4 on the tq720 sensors, 8 on the
// others), else 2.
unsigned bytes_per_pixel_of(const std::string& family, unsigned dutof_mode);

// The ".json" sibling of a mode file.
std::string timing_summary(const mode_source& mode);

// "supported_modes.csv".
std::string supported_modes_csv(const configuration_source& source);

}  // namespace bundlegen
