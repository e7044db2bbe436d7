// The per-frame lines on hand-built frame records.
#include "frame_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The ids go in order to one counter; out and err are the complete text expected on each stream.
struct missed_case {
  const char* name;
  std::vector<std::uint32_t> ids;
  std::string out;
  std::string err;
  std::int32_t total;
};

// The gap is the id minus the one before minus 1, in 32 bits. From 13 to 10 that is -4, and a
// repeated id gives -1. From 0xFFFFFFFD to 1 it is 3, for the ids 0xFFFFFFFE, 0xFFFFFFFF and 0.
TEST(missed_frame_count, prints_gaps_and_adds_only_forward_ones) {
  const std::vector<missed_case> cases{
      {"first frame", {7}, "", "", 0},
      {"consecutive", {10, 11, 12}, "", "", 0},
      {"two missed", {10, 13}, "missed frames since last call: 2\n", "", 2},
      {"gaps add up", {10, 13, 14, 20}, "missed frames since last call: 2\nmissed frames since last call: 5\n", "", 7},
      {"backwards", {13, 10}, "", "There is something wrong with missed frames: -4\n", 0},
      {"same id again", {13, 13}, "", "There is something wrong with missed frames: -1\n", 0},
      {"across the wrap", {0xFFFFFFFDu, 1}, "missed frames since last call: 3\n", "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new counter for each case, since the previous id and the total carry over between calls.
    missed_frame_count count;
    std::ostringstream out;
    std::ostringstream err;
    for (const auto id : c.ids) count.next(id, out, err);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(count.total(), c.total);
  }
}

// A frame of `width` x `height` whose depth plane holds exactly `depth`, so
// that a read beyond it shows under the address sanitizer.
struct hand_built_frame {
  hand_built_frame(std::uint32_t width, std::uint32_t height, std::vector<std::int16_t> values)
      : depth(std::move(values)) {
    configuration.width = width;
    configuration.height = height;
    // The frame points into this same object, so a copy would still refer to the original's
    // configuration and depth values.
    frame.configuration = &configuration;
    // An empty vector's data() need not be null, so the null pointer is set explicitly.
    frame.outputs[1] = {depth.empty() ? nullptr : depth.data(), depth.size()};
  }
  std::string average_line() const {
    std::ostringstream out;
    print_average_valid_depth(frame, out);
    return out.str();
  }
  tq720_configuration_info_t configuration{};
  tq720_frame_t frame{};
  std::vector<std::int16_t> depth;
};

std::string average_line_of(const std::string& number) {
  return "Average distance of valid depth: " + number + " millimeters\n";
}

// The number is kept as text because its printed form is under test: 3001 / 3 must appear as
// 1000.33, the stream's default six significant digits.
struct average_case {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::int16_t> depth;
  std::string number;
};

TEST(average_valid_depth, averages_the_values_below_32000_within_the_plane) {
  std::vector<std::int16_t> two_valid(16, 32000);
  two_valid[3] = 1000;
  two_valid[12] = 3000;
  // The VGA sum is 307200 * 1500 = 460800000, past 2^24, where a float no longer holds every
  // integer. The short plane averages its four values, 100 / 4 = 25, not sixteen; the long one
  // stops after the frame's two pixels, 30 / 2 = 15.
  const std::vector<average_case> cases{
      {"1000 and 3000, the rest invalid", 4, 4, two_valid, "2000"},
      {"a VGA plane at 1500 stays exact", 640, 480, std::vector<std::int16_t>(640 * 480, 1500), "1500"},
      {"negative values count", 2, 1, {-100, 300}, "100"},
      {"32000 and above are left out", 3, 1, {31999, 32000, 32767}, "31999"},
      {"a fraction in the default form", 3, 1, {1000, 1000, 1001}, "1000.33"},
      {"all invalid: not a number, without a sign", 2, 2, {32000, 32001, 32767, 32000}, "nan"},
      {"plane shorter than the frame", 4, 4, {10, 20, 30, 40}, "25"},
      {"plane count 0", 4, 4, {}, "nan"},
      {"plane longer than the frame", 2, 1, {10, 20, 999}, "15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const hand_built_frame frame(c.width, c.height, c.depth);
    EXPECT_EQ(frame.average_line(), average_line_of(c.number));
  }
}

TEST(average_valid_depth, a_plane_count_beyond_its_data_pointer_is_not_read_without_data) {
  hand_built_frame frame(4, 4, {});
  // The constructor left a null pointer with count 0. Raising only the count makes the null check
  // alone keep the loop from reading.
  frame.frame.outputs[1].count = 16;
  EXPECT_EQ(frame.average_line(), average_line_of("nan"));
}

}  // namespace
