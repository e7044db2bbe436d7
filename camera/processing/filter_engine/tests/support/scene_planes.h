#pragma once

// Frames of the synthetic scene for the filter engine tests and the
// benchmark: a wall, optionally a box in front of it and a highly
// reflective patch on it, rendered by sim::scene at 61.2 MHz through a test
// lens, turned into float I/Q by phasekit's 16-bit raw conversion, and
// delivered with the truth.

#include <cstdint>
#include <optional>
#include <vector>

#include "aligned_image.h"
#include "camera_geometry/camera_types.h"

namespace tessera::engine_test {

inline constexpr double scene_frequency_hz = 61.2e6;
inline constexpr float scene_range_mm = 2449.2847f;  // the unambiguous range at 61.2 MHz

struct scene_request {
  bool vga = true;  // 640 x 480 (the 640 lens), else 320 x 240
  double wall_mm = 1000.0;
  std::optional<double> box_mm;  // the face of a box in front of the wall, centred
  bool saturated_patch = false;  // a patch of fewer than 1000 pixels on the wall that saturates
  double read_noise = 0.0;       // tap noise in counts (0: noise-free)
  std::uint64_t seed = 1;
  int supersampling = 1;
  std::uint64_t frame_number = 0;  // selects the noise of the frame
};

struct scene_frame {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  ts::camera_geometry::camera_parameters camera;  // the engine's size record of the lens
  aligned_image<float> i;
  aligned_image<float> q;
  // The raw microframe the I/Q came from (16-bit samples, four components
  // of component_stride_bytes each), for benchmarks of the raw conversion.
  std::vector<std::uint8_t> raw;
  std::size_t component_stride_bytes = 0;
  std::vector<double> radial_mm;  // truth at each pixel centre
  std::vector<std::uint8_t> wall, box, box_outline, patch;
  double wall_mm = 0.0;      // distance of the wall plane
  double box_face_mm = 0.0;  // distance of the box face (0 without a box)

  std::size_t count() const { return static_cast<std::size_t>(width * height); }
};

scene_frame render_scene(const scene_request& request);
// The camera record of the scenes' lens (vga or not), without rendering.
ts::camera_geometry::camera_parameters scene_camera(bool vga);
// `count` frames of the request's scene, numbered from its frame_number up:
// what as many render_scene calls give, the geometry computed once.
std::vector<scene_frame> render_scenes(const scene_request& request, int count);

}  // namespace tessera::engine_test
