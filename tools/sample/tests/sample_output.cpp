/*
 * Turns the sample's printed text back into a report and checks that report for consistency. The
 * reader goes line by line: a "Received frame" line opens a new entry, and the missed and average
 * lines that follow are attached to the latest entry, so their order in the text matters. The two
 * checks work on the finished report alone. Problems are raised as GoogleTest failures, so these
 * functions belong inside a running test.
 */
#include "sample_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>

namespace sample_testing {
namespace {

// On a mismatch `line` stays untouched, so the caller can try the next prefix; on a match only the
// text after the prefix is left.
bool take_prefix(std::string_view& line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return false;
  line.remove_prefix(prefix.size());
  return true;
}

std::int32_t to_int32(std::string_view text) { return static_cast<std::int32_t>(std::stol(std::string(text))); }

}  // namespace

sample_report read_sample_output(const std::string& text) {
  sample_report report;
  std::istringstream lines(text);
  std::string whole;
  while (std::getline(lines, whole)) {
    std::string_view line = whole;
    if (line == "Starting stream") {
      report.starting = true;
    } else if (line == "Stream started") {
      report.started = true;
    } else if (take_prefix(line, "Received frame ")) {
      reported_frame frame;
      long long timestamp = 0;
      // Scans `whole`, because the prefix is already cut from `line`. The time stamp goes through
      // a long long, the type that %lld requires.
      EXPECT_EQ(std::sscanf(whole.c_str(), "Received frame %d with timestamp: %lld and frame_id: %d", &frame.counter,
                            &timestamp, &frame.frame_id),
                3)
          << whole;
      frame.timestamp = timestamp;
      report.frames.push_back(frame);
    } else if (take_prefix(line, "missed frames since last call: ")) {
      EXPECT_FALSE(report.frames.empty()) << whole;
      // EXPECT_FALSE does not leave the function, so back() needs its own guard against an empty
      // list.
      if (!report.frames.empty()) report.frames.back().missed = to_int32(line);
    } else if (take_prefix(line, "Average distance of valid depth: ")) {
      EXPECT_TRUE(line.ends_with(" millimeters")) << whole;
      EXPECT_FALSE(report.frames.empty()) << whole;
      line.remove_suffix(std::string_view(" millimeters").size());
      if (!report.frames.empty()) report.frames.back().average = std::string(line);
    } else if (take_prefix(line, "Total missed frames: ")) {
      report.total = to_int32(line);
    }
  }
  return report;
}

void expect_consistent_frames(const sample_report& report) {
  std::int32_t sum = 0;
  for (std::size_t i = 0; i < report.frames.size(); ++i) {
    const auto& frame = report.frames[i];
    EXPECT_EQ(frame.counter, static_cast<std::int32_t>(i));
    EXPECT_TRUE(frame.average.has_value()) << "frame " << i;
    if (i == 0) {
      EXPECT_FALSE(frame.missed.has_value());
      continue;
    }
    // Ids 11 and 13 give 13 - 11 - 1 = 1. A repeated or falling id gives a negative gap, which
    // fails the next check, since a missing line counts as 0.
    const std::int32_t gap = frame.frame_id - report.frames[i - 1].frame_id - 1;
    EXPECT_EQ(frame.missed.value_or(0), gap) << "frame " << i;
    if (gap > 0) sum += gap;
  }
  // ASSERT returns here when there is no total, before the empty optional would be read.
  ASSERT_TRUE(report.total.has_value());
  EXPECT_EQ(*report.total, sum);
}

void expect_averages_near(const sample_report& report, double wall_mm, double bound_mm) {
  // Without this, a report with no frames would pass the loop unchecked.
  ASSERT_FALSE(report.frames.empty());
  for (const auto& frame : report.frames) {
    ASSERT_TRUE(frame.average.has_value()) << "frame " << frame.counter;
    EXPECT_NEAR(std::stod(*frame.average), wall_mm, bound_mm) << "frame " << frame.counter;
  }
}

}  // namespace sample_testing
