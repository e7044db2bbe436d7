#include "scene_planes.h"

#include <cmath>
#include <utility>

#include "phasekit.h"
#include "sim/scene/encoders.h"
#include "sim/scene/geometry_pass.h"
#include "sim/scene/sampling_pass.h"
#include "sim/scene/scene.h"
#include "sim/scene/sensor.h"
#include "test_modes.h"

namespace tessera::engine_test {

namespace {

// Reflectivities tell the surfaces apart in the truth. The gain puts the
// wall at 1 m well inside the taps' range, the box at 0.7 m too, and the
// patch above full scale.
constexpr double wall_reflectivity = 0.3;
constexpr double box_reflectivity = 0.31;
constexpr double patch_reflectivity = 1.0;
constexpr double exposure_us = 100.0;
constexpr double signal_at_one_metre = 2667.0;  // counts for reflectivity 1

// Requests are in millimetres, the scene in metres. The box runs from its face back to the wall
// plane, so a face at 700 with a wall at 1200 fills z from 0.7 to 1.2 and leaves no gap behind it.
sim::scene::scene build_scene(const scene_request& request) {
  sim::scene::scene s;
  const double wall_m = request.wall_mm / 1000.0;
  s.planes.push_back({{0.0, 0.0, wall_m}, {0.0, 0.0, -1.0}, wall_reflectivity});
  if (request.box_mm) {
    const double face_m = *request.box_mm / 1000.0;
    s.boxes.push_back({{-0.15, -0.1, face_m}, {0.15, 0.1, wall_m}, box_reflectivity});
  }
  // The patch is a slab 1 mm thick, so its front face lies before the wall plane instead of
  // coinciding with it. Its true distance is therefore slightly shorter than that of the wall
  // around it.
  if (request.saturated_patch) {
    // A 60 mm square in the middle: about 28 x 28 pixels at 1 m, where
    // every phase step puts a tap above full scale.
    s.boxes.push_back({{-0.03, -0.03, wall_m - 0.001}, {0.03, 0.03, wall_m}, patch_reflectivity});
  }
  return s;
}

// The tolerance absorbs rounding yet stays far below the 0.01 between the wall's and the box's
// reflectivity, so a pixel matches at most one surface.
bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }

phasekit::test::test_lens lens_of(bool vga) { return vga ? phasekit::test::lens_640() : phasekit::test::lens_320(); }

// One frame of the scene whose geometry the caller computed once.
scene_frame render_frame(const scene_request& request, const phasekit::test::test_lens& lens,
                         const sim::scene::sensor_setup& sensor, const sim::scene::scene& scene,
                         const sim::scene::scene_geometry& geometry, std::uint64_t frame_number) {
  std::vector<std::uint8_t> raw(sim::scene::microframe_bytes(sensor));
  sim::scene::encode_microframe(sensor, sim::scene::sample_microframe(scene, sensor, geometry, 0, frame_number), raw);

  scene_frame frame;
  frame.width = static_cast<std::uint64_t>(lens.width);
  frame.height = static_cast<std::uint64_t>(lens.height);
  const std::size_t n = frame.count();
  // Pixels times bytes per pixel gives a stride in bytes, which the uint8_t pointers below need.
  // The four components lie one after another, at 0, 1, 2 and 3 strides.
  const std::size_t stride = sim::scene::component_stride_pixels(sensor) * sim::scene::bytes_per_pixel(sensor.format);
  const std::uint8_t* const components[4] = {raw.data(), raw.data() + stride, raw.data() + 2 * stride,
                                             raw.data() + 3 * stride};
  std::vector<std::int16_t> i16(n), q16(n);
  phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(components, i16.data(), q16.data(), n);
  frame.i = aligned_image<float>(frame.width, frame.height);
  frame.q = aligned_image<float>(frame.width, frame.height);
  for (std::size_t k = 0; k < n; ++k) {
    frame.i[k] = static_cast<float>(i16[k]);
    frame.q[k] = static_cast<float>(q16[k]);
  }

  frame.camera = scene_camera(request.vga);
  frame.raw = std::move(raw);
  frame.component_stride_bytes = stride;
  frame.wall_mm = request.wall_mm;
  frame.box_face_mm = request.box_mm.value_or(0.0);
  frame.radial_mm.resize(n);
  frame.wall.assign(n, 0);
  frame.box.assign(n, 0);
  frame.box_outline.assign(n, 0);
  frame.patch.assign(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& truth = geometry.pixels[k];
    // A pixel whose ray hits nothing gets 0 here and stays out of all three masks, so 0 means no
    // truth, not a distance.
    frame.radial_mm[k] = truth.hit ? truth.radial_mm : 0.0;
    frame.wall[k] = truth.hit && near(truth.reflectivity, wall_reflectivity);
    frame.box[k] = truth.hit && near(truth.reflectivity, box_reflectivity);
    frame.patch[k] = truth.hit && near(truth.reflectivity, patch_reflectivity);
  }
  // The outline: box pixels with a non-box neighbour and the reverse.
  const auto w = static_cast<std::int64_t>(frame.width);
  const auto h = static_cast<std::int64_t>(frame.height);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const auto k = static_cast<std::size_t>(y * w + x);
      // Comparing with the 3 x 3 neighbourhood marks both sides of an edge: if the box starts at
      // column 100, columns 99 and 100 are both outline. Neighbours outside the image are skipped,
      // so the image border alone makes no outline.
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
          const std::int64_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          if (frame.box[static_cast<std::size_t>(ny * w + nx)] != frame.box[k]) frame.box_outline[k] = 1;
        }
      }
    }
  }
  return frame;
}

}  // namespace

ts::camera_geometry::camera_parameters scene_camera(bool vga) {
  const auto lens = lens_of(vga);
  const auto& in = lens.intrinsics;
  // The initialiser is positional: k4 and k5 go into the trailing pair, not directly after k3.
  return {lens.width, lens.height, in.fx, in.fy, in.cx, in.cy, in.k1, in.k2, in.k3, 0.0f, {in.k4, in.k5}};
}

std::vector<scene_frame> render_scenes(const scene_request& request, int count) {
  const auto lens = lens_of(request.vga);
  sim::scene::sensor_setup sensor;
  sensor.width = lens.width;
  sensor.height = lens.height;
  sensor.intrinsics = lens.intrinsics;
  sensor.microframes = {{scene_frequency_hz, exposure_us}};
  sensor.phase_steps_deg = {0.0, 90.0, 180.0, 270.0};
  // The gain is per microsecond of exposure: 2667 / 100 = 26.67, which over the 100 us microframe
  // gives back 2667 counts.
  sensor.signal_gain = signal_at_one_metre / exposure_us;
  sensor.noise = {request.read_noise > 0.0, request.seed, request.read_noise, 0.0};
  sensor.supersampling = request.supersampling;
  const auto scene = build_scene(request);
  const auto geometry = sim::scene::compute_geometry(scene, sensor);
  std::vector<scene_frame> frames;
  for (int f = 0; f < count; ++f) {
    frames.push_back(
        render_frame(request, lens, sensor, scene, geometry, request.frame_number + static_cast<std::uint64_t>(f)));
  }
  return frames;
}

// front() refers into a temporary vector, so the frame is moved out before that vector dies;
// without the move its planes would be copied. The count of 1 guarantees that there is a front.
scene_frame render_scene(const scene_request& request) { return std::move(render_scenes(request, 1).front()); }

}  // namespace tessera::engine_test
