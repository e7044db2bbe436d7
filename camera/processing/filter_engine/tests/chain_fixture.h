#pragma once

// Running the chain on small planes: a preset with every step off but the
// conversion and the confidence scaling, planes made from a table of depths
// and confidences, and the outputs of one run.

#include <cstdint>
#include <vector>

#include "engine_fixture.h"
#include "small_planes.h"

namespace tessera::engine_test {

inline constexpr double test_range_mm = 2449.2847;

inline filter_preset_t conversion_only_preset() {
  filter_preset_t p;
  p.confidence.enabled = false;
  p.kill_flyings.enabled = false;
  p.confidence_sharpening.enabled = false;
  p.bg_noise_removal.enabled = false;
  return p;
}

// A pixel given as a depth with its confidence, or as a raw I/Q marker.
struct pixel_in {
  double depth_mm;
  double confidence;
  float marker = 0.0f;  // 32766.0 or 32767.0 for I = Q = marker
};

struct chain_run {
  std::int32_t status = 0;
  std::vector<std::uint16_t> depth;
  std::vector<std::uint16_t> confidence;
};

// Pixels row by row; a shorter list repeats its last pixel.
inline iq_image iq_from(std::uint64_t width, std::uint64_t height, const std::vector<pixel_in>& pixels) {
  iq_image planes{aligned_image<float>(width, height), aligned_image<float>(width, height)};
  for (std::size_t k = 0; k < width * height; ++k) {
    const pixel_in& p = pixels[std::min(k, pixels.size() - 1)];
    const iq_value v = p.marker != 0.0f ? iq_value{p.marker, p.marker} : iq_of(p.depth_mm, p.confidence, test_range_mm);
    planes.i[k] = v.i;
    planes.q[k] = v.q;
  }
  return planes;
}

inline chain_run run_chain(ts_filter& engine, const iq_image& planes, std::uint16_t prefill = 0) {
  const std::uint64_t w = engine.width(), h = engine.height();
  aligned_image<std::uint16_t> depth(w, h, prefill), confidence(w, h, prefill);
  chain_run out;
  out.status = engine.filter(planes.i.view(), planes.q.view(), depth.view(), confidence.view());
  out.depth.assign(depth.data(), depth.data() + depth.count());
  out.confidence.assign(confidence.data(), confidence.data() + confidence.count());
  return out;
}

}  // namespace tessera::engine_test
