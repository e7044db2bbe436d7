/*
 * Checks the function that numbers a stream's parts from their meta data and the counts of their
 * mode. Two small builders supply the mode and the meta data. The parameterized test feeds three
 * frames in sending order and reduces each index to a position within its frame, while the plain
 * tests pin the unreduced values. With stream type 0 the index counts microframes; with the other
 * types tested it counts components as well.
 */
#include "acquisition/part_index.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tessera {
namespace {

configuration_data_t mode(std::int32_t stream_type, std::uint32_t microframes, std::uint32_t components) {
  configuration_data_t configuration;
  configuration.stream_type = stream_type;
  configuration.number_of_microframes = microframes;
  configuration.number_of_components = components;
  return configuration;
}

orla_meta_data part(std::uint32_t frame, std::uint32_t microframe, std::uint32_t component) {
  orla_meta_data meta;
  meta.frame_id = frame;
  meta.uframe_id = microframe;
  meta.component_number = component;
  return meta;
}

struct layout {
  std::string name;
  std::int32_t stream_type;
  std::uint32_t microframes;
  std::uint32_t components;
  // Equals microframes when a part holds all components, and microframes x components when each
  // component is a part of its own.
  std::uint32_t parts_per_frame;
};

// GoogleTest finds this by argument-dependent lookup and prints the layout's name in failures
// instead of its raw bytes.
void PrintTo(const layout& l, std::ostream* out) { *out << l.name; }

class part_index_layout : public ::testing::TestWithParam<layout> {};

// The parts of three frames, as the sensor sends them (microframe by
// microframe, component by component where parts are components), land one
// after the other in their frame once the collector reduces the index.
TEST_P(part_index_layout, parts_in_sending_order_fill_their_frame_in_order) {
  const layout& l = GetParam();
  const part_index_function index = make_part_index_function(mode(l.stream_type, l.microframes, l.components));
  // A part that holds all components makes the inner loop run once per microframe; otherwise it
  // steps through the components one by one.
  const std::uint32_t components_per_part = l.parts_per_frame == l.microframes ? l.components : 1;
  std::vector<std::uint32_t> positions;
  for (std::uint32_t frame = 5; frame < 8; ++frame) {
    for (std::uint32_t microframe = 0; microframe < l.microframes; ++microframe) {
      for (std::uint32_t component = 0; component < l.components; component += components_per_part) {
        // For two microframes of four components, frame 5, microframe 1, component 2 has index 4 x
        // (2 x 5 + 1) + 2 = 46, and 46 % 8 is position 6.
        positions.push_back(index(part(frame, microframe, component)) % l.parts_per_frame);
      }
    }
  }
  std::vector<std::uint32_t> expected;
  for (int frame = 0; frame < 3; ++frame) {
    for (std::uint32_t position = 0; position < l.parts_per_frame; ++position) expected.push_back(position);
  }
  EXPECT_EQ(positions, expected);
}

INSTANTIATE_TEST_SUITE_P(layouts, part_index_layout,
                         ::testing::Values(layout{"microframe_parts", 0, 4, 4, 4},
                                           layout{"one_microframe_one_part", 0, 1, 4, 1},
                                           layout{"component_parts", 1, 2, 4, 8},
                                           layout{"component_parts_of_another_stream_type", 2, 3, 4, 12},
                                           layout{"unset_stream_type_counts_components", -1, 1, 2, 2}),
                         [](const auto& info) { return info.param.name; });

TEST(part_index, counts_microframes_over_frames_and_components_within_them) {
  struct row {
    std::int32_t stream_type;
    orla_meta_data meta;
    std::uint32_t index;
  };
  // With four microframes and four components, component 3 leaves the first index at 0, the third
  // row is 4 x 11 + 1 = 45, and the last wraps in 32 bits to 0xFFFFFFF0.
  const std::vector<row> rows{
      {0, part(0, 0, 3), 0},
      {0, part(2, 3, 1), 2 * 4 + 3},
      {1, part(2, 3, 1), 4 * (2 * 4 + 3) + 1},
      {1, part(0xFFFFFFFF, 0, 0), 4 * 4 * 0xFFFFFFFFu},  // the decoders' "no frame id" wraps, never traps
  };
  for (const auto& r : rows) {
    EXPECT_EQ(make_part_index_function(mode(r.stream_type, 4, 4))(r.meta), r.index) << "stream type " << r.stream_type;
  }
}

TEST(part_index, keeps_the_counts_of_the_mode_it_was_made_for) {
  part_index_function index;
  {
    configuration_data_t configuration = mode(1, 2, 4);
    index = make_part_index_function(configuration);
    // The configuration is changed and then destroyed before the call, so a function that held a
    // reference to it would fail here: the old mode gives 15, the new counts 8 x 1 + 1 = 9.
    configuration = mode(0, 8, 8);
  }
  EXPECT_EQ(index(part(1, 1, 3)), 4u * (2 + 1) + 3);
}

}  // namespace
}  // namespace tessera
