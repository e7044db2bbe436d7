#pragma once

// The facts of one mode as the data generator tabulates them: geometry,
// format, frequencies, phase steps and timing. Sensor addresses and reset
// values are not here; they come from the sensor files.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct mode_facts {
  std::uint32_t uid = 0;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;       // per microframe
  std::uint32_t microframes = 0;
  std::uint32_t meta_frames = 1;
  std::uint32_t embedded_rows = 0;    // after each component's image
  std::uint32_t bytes_per_pixel = 0;
  int stream_type = 0;                // 0 a part per microframe, 1 per component, 2 per frame
  std::vector<double> frequencies;    // hertz, one per component of every microframe
  std::vector<double> phase_steps;    // degrees, likewise
  double frame_rate = 0;              // the mode's own rate, frames per second
  double integration_length = 0;      // seconds
  double component_length = 0;
  double uframe_dead_length = 0;
  double frame_dead_length = 0;
  double frame_su_length = 0;
  double master_clock = 0;            // hertz
  double line_length = 0;             // seconds
  std::vector<std::uint32_t> exttemp_location;

  // (C x component_length + uframe_dead_length) x U: the microframes' share
  // of a period.
  double microframes_length() const;
  // microframes_length() + frame_dead_length + frame_su_length: the period
  // the mode's timing values give.
  double nominal_period() const;
  std::uint64_t payload_bytes() const;
  std::uint32_t parts_per_frame() const;
  std::uint64_t part_bytes() const;
};

}  // namespace sim
