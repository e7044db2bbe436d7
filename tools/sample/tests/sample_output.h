#pragma once

// The sample's standard output read back into its frames, for the checks
// that several runs share. Lines that are not the sample's own (the
// library's log lines) are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sample_testing {

struct reported_frame {
  std::int32_t counter = -1;
  std::int64_t timestamp = 0;
  std::int32_t frame_id = 0;
  std::optional<std::int32_t> missed;  // its "missed frames since last call" line
  std::optional<std::string> average;  // the number of its average line
};

struct sample_report {
  bool starting = false;
  bool started = false;
  std::vector<reported_frame> frames;
  std::optional<std::int32_t> total;
};

sample_report read_sample_output(const std::string& text);

// Counters 0, 1, ... in order; each missed line the gap between the ids
// around it, no line where there is none; the total their sum.
void expect_consistent_frames(const sample_report& report);

// Every frame's average within `bound_mm` of the wall.
void expect_averages_near(const sample_report& report, double wall_mm, double bound_mm);

}  // namespace sample_testing
