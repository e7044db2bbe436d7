#include <gtest/gtest.h>

#include "processor_fixture.h"

namespace tessera::testing {
namespace {

TEST(single_frequency_depth, wall_comes_back_at_its_distance) {
  const auto configuration = hand_made_configuration({.width = 320, .height = 240});
  payload_request request;
  request.scene = wall_at(1000.0);
  request.lens = pinhole_for(configuration);
  const auto payload = build_payload(configuration, request);
  single_frequency_processor processor({});
  const auto properties = depth_properties(true, true, true, false);
  ASSERT_TRUE(processor.configure(configuration, {}, *request.lens, properties, {}, nullptr));
  tq720_error_details_t error{};
  EXPECT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(500), properties, 0, &error),
            (process_result{true, 0}));
  const auto depth = plane_values<std::int16_t>(processor.output()->planes[processor_output_t::depth_int16]);
  const auto depth_float = plane_values<float>(processor.output()->planes[processor_output_t::depth_float]);
  ASSERT_EQ(depth.size(), 320u * 240u);
  EXPECT_NEAR(depth[120 * 320 + 160], 1000, 2);
  EXPECT_NEAR(depth_float[120 * 320 + 160], 1000.0f, 0.5f);
  EXPECT_NEAR(depth[10 * 320 + 10], 1000, 2);
}

}  // namespace
}  // namespace tessera::testing
