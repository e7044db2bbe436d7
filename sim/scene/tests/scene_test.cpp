/*
 * Tests the scene simulation from lens to noise against independently written formulas. Most cases
 * build a small sensor and a wall, run compute_geometry, and compare the truth or the taps of
 * sample_microframe with values worked out in the test. The rest cover the random generator's
 * moments and the rejection of unusable setups.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "sim/scene/encoders.h"
#include "sim/scene/normal_variate.h"

namespace sim::scene {
namespace {

// The optical centre lies between the four middle pixels, so no pixel looks exactly along the
// axis. The distortion terms are non-zero for both lens kinds, which forces the lens inversion to
// do real work.
sensor_setup small_sensor(bool fisheye = false) {
  sensor_setup s;
  s.width = 64;
  s.height = 48;
  s.intrinsics.fx = s.intrinsics.fy = 47.6f;
  s.intrinsics.cx = 31.5f;
  s.intrinsics.cy = 23.5f;
  s.intrinsics.k1 = fisheye ? 0.05f : -0.1f;
  s.intrinsics.k2 = fisheye ? -0.01f : 0.02f;
  s.intrinsics.k4 = fisheye ? 0.0f : 0.001f;
  s.intrinsics.k5 = fisheye ? 0.0f : -0.002f;
  s.fisheye = fisheye;
  s.microframes = {{61.2e6, 500.0}};
  s.phase_steps_deg = {0, 90, 180, 270};
  s.signal_gain = 4.0;
  return s;
}

// The wall is perpendicular to the optical axis and faces the camera.
scene wall_at(double z_m, double reflectivity = 1.0) {
  scene s;
  s.planes.push_back({{0.0, 0.0, z_m}, {0.0, 0.0, -1.0}, reflectivity});
  return s;
}

// Each truth point, distorted again by the forward model, must land on its
// own pixel: this checks the scene's lens inversion for both lens kinds.
TEST(Geometry, WallTruthReprojectsOntoItsPixelAndHasConstantZ) {
  for (bool fisheye : {false, true}) {
    const sensor_setup sensor = small_sensor(fisheye);
    const scene_geometry g = compute_geometry(wall_at(1.5), sensor);
    const phasekit_intrinsics_t& in = sensor.intrinsics;
    for (int y = 0; y < sensor.height; ++y) {
      for (int x = 0; x < sensor.width; ++x) {
        const pixel_truth& t = g.pixels[y * sensor.width + x];
        ASSERT_TRUE(t.hit);
        EXPECT_NEAR(t.z_mm, 1500.0, 1e-9);
        // Image rows grow downwards while the scene's y points up.
        const double a = t.x_mm / t.z_mm, b = -t.y_mm / t.z_mm;  // y down
        EXPECT_NEAR(t.radial_mm, t.z_mm * std::sqrt(1.0 + a * a + b * b), 1e-9);
        double xd, yd;
        if (fisheye) {
          // The fisheye polynomial works on the angle off the axis, so the slope r is first turned
          // into an angle.
          const double r = std::hypot(a, b), theta = std::atan(r), t2 = theta * theta;
          const double theta_d = theta * (1 + in.k1 * t2 + in.k2 * t2 * t2 + in.k3 * t2 * t2 * t2 +
                                          in.k4 * t2 * t2 * t2 * t2);
          xd = r > 0 ? a * theta_d / r : 0.0;
          yd = r > 0 ? b * theta_d / r : 0.0;
        } else {
          const double r2 = a * a + b * b, d = 1 + in.k1 * r2 + in.k2 * r2 * r2 + in.k3 * r2 * r2 * r2;
          xd = a * d + 2 * in.k4 * a * b + in.k5 * (r2 + 2 * a * a);
          yd = b * d + in.k4 * (r2 + 2 * b * b) + 2 * in.k5 * a * b;
        }
        EXPECT_NEAR(xd * in.fx + in.cx, x, 1e-9);
        EXPECT_NEAR(yd * in.fy + in.cy, y, 1e-9);
      }
    }
  }
}

TEST(Geometry, BoxOccludesTheWall) {
  scene s = wall_at(2.0);
  // The corners are given with the far z first, so the test also covers their sorting.
  s.boxes.push_back({{-0.1, -0.1, 1.2}, {0.1, 0.1, 1.0}, 0.5});
  const sensor_setup sensor = small_sensor();
  const scene_geometry g = compute_geometry(s, sensor);
  // Pixel (32, 24) looks about 0.01 m off the axis at 1 m, well inside the box's 0.1 m half-width.
  const pixel_truth& centre = g.pixels[24 * 64 + 32];
  EXPECT_NEAR(centre.z_mm, 1000.0, 1e-9);
  EXPECT_EQ(centre.reflectivity, 0.5);
  // The front face is perpendicular to z, so the cosine is depth over radial distance.
  EXPECT_NEAR(centre.cos_incidence, std::fabs(centre.z_mm) / centre.radial_mm, 1e-12);
  // The corner ray passes beside the box and reaches the wall.
  EXPECT_NEAR(g.pixels[0].z_mm, 2000.0, 1e-9);
}

TEST(Geometry, TiltedPlaneIncidenceAndEmitterPath) {
  scene s;
  // The normal is deliberately not of unit length; sqrt(1.25) below is its length.
  s.planes.push_back({{0.0, 0.0, 1.0}, {0.0, 0.5, -1.0}, 1.0});
  s.emitter = vec3{0.02, 0.0, 0.0};
  const sensor_setup sensor = small_sensor();
  const scene_geometry g = compute_geometry(s, sensor);
  // First, near-centre and last pixel.
  for (std::size_t k : {std::size_t{0}, std::size_t{24 * 64 + 32}, std::size_t{47 * 64 + 63}}) {
    const pixel_truth& t = g.pixels[k];
    ASSERT_TRUE(t.hit);
    const double r = t.radial_mm;
    // The point lies on the plane and the incidence is the ray's angle to it.
    EXPECT_NEAR(0.5 * t.y_mm - (t.z_mm - 1000.0), 0.0, 1e-6);
    EXPECT_NEAR(t.cos_incidence, std::fabs(0.5 * t.y_mm - t.z_mm) / r / std::sqrt(1.25), 1e-9);
    // The emitter's 0.02 m are 20 mm here.
    const double to_emitter = std::sqrt(std::pow(t.x_mm - 20.0, 2) + t.y_mm * t.y_mm + t.z_mm * t.z_mm);
    EXPECT_NEAR(t.measured_mm, (r + to_emitter) / 2.0, 1e-9);
  }
}

TEST(Sampling, NoSurfaceOrZeroReflectivityGivesNoCharge) {
  const sensor_setup sensor = small_sensor();
  scene dark = wall_at(1.0, 0.0);
  // Ambient light is set to show that reflectivity scales it too, so a black wall yields exactly
  // zero.
  dark.ambient = 10.0;
  for (const scene& s : {scene{}, dark}) {
    const tap_frame taps = sample_microframe(s, sensor, compute_geometry(s, sensor), 0);
    for (double v : taps.tap_a) ASSERT_EQ(v, 0.0);
    for (double v : taps.tap_b) ASSERT_EQ(v, 0.0);
  }
}

// The taps of a component carry the signal as (1 +- cos(phi - step)) / 2 on
// top of the ambient charge.
TEST(Sampling, TapsFollowThePhaseAndAmbient) {
  sensor_setup sensor = small_sensor();
  scene s = wall_at(0.5);
  s.ambient = 3.0;
  const scene_geometry g = compute_geometry(s, sensor);
  const tap_frame taps = sample_microframe(s, sensor, g, 0);
  // Column 20 of row 10.
  const std::size_t k = 10 * 64 + 20;
  const pixel_truth& t = g.pixels[k];
  const double r = t.radial_mm / 1000.0;
  // The factors are gain 4, exposure 500 and ambient level 3; the wall's reflectivity is 1.
  const double signal = 4.0 * t.cos_incidence * 500.0 / (r * r), ambient = 3.0 * 500.0;
  const double phi = 2 * M_PI * t.measured_mm / 1000.0 / unambiguous_range_m(61.2e6);
  for (int slot = 0; slot < 4; ++slot) {
    // Slots are a quarter turn apart, matching the steps 0, 90, 180 and 270 degrees.
    const double c = std::cos(phi - slot * M_PI / 2);
    EXPECT_NEAR(taps.a(slot, k), ambient + signal * (1 + c) / 2, 1e-9);
    EXPECT_NEAR(taps.b(slot, k), ambient + signal * (1 - c) / 2, 1e-9);
  }
}

TEST(Sampling, SupersamplingMixesABoxEdge) {
  sensor_setup sensor = small_sensor();
  // Without distortion the box edge maps to a straight, exactly known column position.
  sensor.intrinsics.k1 = sensor.intrinsics.k2 = sensor.intrinsics.k4 = sensor.intrinsics.k5 = 0.0f;
  sensor.supersampling = 4;
  scene s = wall_at(2.0);
  // The box's left face sits half-way across column 32 at z = 1 m.
  const double edge = (32.0 - 31.5) / 47.6;
  s.boxes.push_back({{edge, -1.0, 1.0}, {1.0, 1.0, 1.1}, 1.0});
  const scene_geometry g = compute_geometry(s, sensor);
  ASSERT_EQ(g.subsamples.size(), 64u * 48u * 16u);
  const std::size_t k = 24 * 64 + 32;
  int near = 0;
  for (int i = 0; i < 16; ++i) near += g.subsamples[k * 16 + i].z_mm < 1500.0;
  // The two right-hand sub-sample columns, at offsets 0.125 and 0.375, see the box and the two
  // left-hand ones see the wall, so 2 * 4 = 8 are near. The box is thin enough that the left rays
  // also miss its side face: the nearer one reaches the edge only at 0.5 / 0.375 = 1.33 m, beyond
  // the back at 1.1 m.
  EXPECT_EQ(near, 8);
  const tap_frame taps = sample_microframe(s, sensor, g, 0);
  sensor_setup single = sensor;
  single.supersampling = 1;
  const tap_frame plain = sample_microframe(s, single, compute_geometry(s, single), 0);
  // A single centre ray takes its charge from one surface, so it cannot equal the mix.
  EXPECT_NE(taps.a(0, k), plain.a(0, k));
}

TEST(Sampling, SeededNoiseIsReproducible) {
  sensor_setup sensor = small_sensor();
  sensor.noise = {true, 42, 2.0, 0.5};
  const scene s = wall_at(1.0);
  const scene_geometry g = compute_geometry(s, sensor);
  const tap_frame a = sample_microframe(s, sensor, g, 0, 7);
  const tap_frame b = sample_microframe(s, sensor, g, 0, 7);
  EXPECT_EQ(a.tap_a, b.tap_a);
  EXPECT_EQ(a.tap_b, b.tap_b);
  // Another frame number, and below another seed, must select a different sequence.
  EXPECT_NE(a.tap_a, sample_microframe(s, sensor, g, 0, 8).tap_a);
  sensor.noise.seed = 43;
  EXPECT_NE(a.tap_a, sample_microframe(s, sensor, g, 0, 7).tap_a);
}

TEST(NormalVariate, StandardMomentsAndFixedSequence) {
  std::mt19937_64 engine(1);
  double sum = 0.0, squares = 0.0;
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    const double z = normal_variate(engine);
    sum += z;
    squares += z * z;
  }
  // The standard error of the mean is about 1 / sqrt(200000) = 0.0022, so the tolerance is more
  // than four times that. The fixed engine seed makes the outcome repeatable.
  EXPECT_NEAR(sum / count, 0.0, 0.01);
  EXPECT_NEAR(squares / count, 1.0, 0.01);
  std::mt19937_64 again(1);
  std::mt19937_64 same(1);
  EXPECT_EQ(normal_variate(again), normal_variate(same));
}

TEST(Checks, UnusableSetupsAreRefusedWithTheirReason) {
  const scene s = wall_at(1.0);
  // Every change is applied to a fresh valid setup, so the changed value alone can cause the
  // exception.
  const auto refused = [&](auto change) {
    sensor_setup sensor = small_sensor();
    change(sensor);
    EXPECT_THROW(compute_geometry(s, sensor), std::invalid_argument);
  };
  refused([](sensor_setup& x) { x.width = 0; });
  refused([](sensor_setup& x) { x.intrinsics.fx = 0.0f; });
  refused([](sensor_setup& x) { x.intrinsics.k1 = NAN; });
  refused([](sensor_setup& x) { x.microframes.clear(); });
  refused([](sensor_setup& x) { x.microframes[0].frequency_hz = 0.0; });
  refused([](sensor_setup& x) { x.phase_steps_deg.clear(); });
  refused([](sensor_setup& x) { x.supersampling = 0; });
  // 4000 is a valid full scale for the other formats but exceeds what an 11-bit tap can hold.
  refused([](sensor_setup& x) {
    x.format = raw_format::two_taps11;
    x.full_scale = 4000.0;
  });
  const sensor_setup sensor = small_sensor();
  const scene_geometry g = compute_geometry(s, sensor);
  // The setup has one microframe, so index 1 is the first invalid one.
  EXPECT_THROW(sample_microframe(s, sensor, g, 1), std::invalid_argument);
  // A width of 32 passes check_sensor; the refusal comes from the comparison with the geometry's
  // size.
  sensor_setup other = sensor;
  other.width = 32;
  EXPECT_THROW(sample_microframe(s, other, g, 0), std::invalid_argument);
}

}  // namespace
}  // namespace sim::scene
