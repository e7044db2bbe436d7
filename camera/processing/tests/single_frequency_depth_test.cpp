/*
 * Measures how closely the depth of a simulated flat wall comes back. Each test renders the wall
 * into a raw payload through the same lens that configure receives, runs process and compares the
 * int16 and float planes with the wall's distance. The shared lens is essential: with different
 * rays, planar depth would drift off towards the corners.
 */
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
  // This pixel near the corner shows that the depth is planar: along its slanted ray the wall is
  // farther than 1000 mm away, yet the plane has to read 1000.
  EXPECT_NEAR(depth[10 * 320 + 10], 1000, 2);
}

// Walls across the range on both sizes, through a pinhole and a distorted
// lens: the scene and the processor trace the same rays.
TEST(single_frequency_depth, walls_through_pinhole_and_distorted_lenses) {
  struct size_case {
    std::uint32_t width;
    std::uint32_t height;
  };
  for (const auto size : {size_case{320, 240}, size_case{640, 480}}) {
    const auto configuration =
        hand_made_configuration({.width = size.width, .height = size.height, .frequency_hz = 61.2e6f});
    for (const bool distorted : {false, true}) {
      auto lens = pinhole_for(configuration);
      if (distorted) {
        lens.k1 = -0.12f;
        lens.k2 = 0.03f;
        lens.k4 = 0.001f;
      }
      // One configure serves all three walls; only the payload and the exposure change between the
      // frames.
      single_frequency_processor processor({});
      const auto properties = depth_properties(true, true, false, false);
      ASSERT_TRUE(processor.configure(configuration, {}, lens, properties, {}, nullptr));
      for (const double wall : {700.0, 1200.0, 2000.0}) {
        SCOPED_TRACE(std::to_string(size.width) + (distorted ? " distorted " : " pinhole ") + std::to_string(wall));
        payload_request request;
        request.scene = wall_at(wall);
        request.lens = lens;
        // The exposure keeps the centre near an amplitude of 3000.
        request.exposures_us = {500.0 * (wall / 1000.0) * (wall / 1000.0)};
        const auto payload = build_payload(configuration, request);
        orla_meta_data meta = frame_meta(static_cast<std::int32_t>(request.exposures_us[0]));
        ASSERT_EQ(processor.process(configuration, {}, payload.data(), meta, properties, 0, nullptr),
                  (process_result{true, 0}));
        const auto& planes = processor.output()->planes;
        const auto depth = plane_values<std::int16_t>(planes[processor_output_t::depth_int16]);
        const auto depth_float = plane_values<float>(planes[processor_output_t::depth_float]);
        const auto confidence = plane_values<std::uint16_t>(planes[processor_output_t::confidence]);
        std::size_t checked = 0;
        // Dim pixels are skipped because noise-sized errors weigh more there. The threshold 1500 x
        // 1.4143 is about 2121.5, so the lowest confidence that counts is 2122, and 2122 / sqrt 2
        // is just above 1500.
        for (std::size_t k = 0; k < depth.size(); ++k) {
          // Bounds where the amplitude (at least confidence / sqrt 2) is
          // 1500 or more: 2 mm int16, 0.5 mm float.
          if (confidence[k] < 1500.0 * 1.4143) continue;
          ASSERT_NEAR(depth[k], wall, 2.0) << k;
          ASSERT_NEAR(depth_float[k], wall, 0.5) << k;
          ++checked;
        }
        // Without this the test could pass with nothing compared: if the confidence were too low
        // everywhere, the loop would skip every pixel.
        EXPECT_GT(checked, depth.size() / 2);
      }
    }
  }
}

}  // namespace
}  // namespace tessera::testing
