#pragma once

// Frame sequences the chain tests run: the rendered scene (a wall, a box,
// a saturated patch, read noise changing per frame) and the filter
// library's generated planes of any size.

#include <utility>
#include <vector>

#include "chain_fixture.h"
#include "scene_planes.h"
#include "test_planes.h"

namespace tessera::engine_test {

inline std::vector<iq_image> scene_frames(bool vga, int count) {
  scene_request request;
  request.vga = vga;
  request.wall_mm = 1200.0;
  request.box_mm = 700.0;
  request.saturated_patch = true;
  request.read_noise = 6.0;
  std::vector<iq_image> frames;
  for (scene_frame& scene : render_scenes(request, count)) frames.push_back({std::move(scene.i), std::move(scene.q)});
  return frames;
}

inline std::vector<iq_image> generated_frames(int width, int height, int count) {
  std::vector<iq_image> frames;
  for (int f = 0; f < count; ++f) {
    const auto planes = filter_test::generate_iq_planes(width, height, 7u + static_cast<std::uint32_t>(f));
    iq_image frame{aligned_image<float>(width, height), aligned_image<float>(width, height)};
    for (std::size_t k = 0; k < planes.i.size(); ++k) {
      frame.i[k] = planes.i[k];
      frame.q[k] = planes.q[k];
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace tessera::engine_test
