// Scene -> raw -> I/Q -> phase -> depth and vertices: phasekit must give the
// scene's geometry back within what sample rounding allows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scene_pipeline.h"

namespace tessera::phasekit::test {
namespace {

namespace scene = sim::scene;

constexpr double units_per_radian = 32768.0 / (2.0 * 3.14159265358979323846);
// Largest error of the arctangent polynomial (2.84e-4 rad, at r = 0.806)
// plus the final rounding to a whole phase unit.
constexpr double phase_slack_units = 2.84e-4 * units_per_radian + 0.5;

scene::scene wall(double z_m, double reflectivity = 1.0) {
  scene::scene s;
  s.planes.push_back({{0.0, 0.0, z_m}, {0.0, 0.0, -1.0}, reflectivity});
  return s;
}

struct round_trip {
  test_lens lens;
  scene::scene scene;
  scene::sensor_setup sensor;
  scene::scene_geometry geometry;

  round_trip(const test_lens& l, const scene::scene& s, raw_format format, double frequency_hz)
      : lens(l), scene(s), sensor(sensor_for(l, format, frequency_hz)) {}

  // Checks every hit pixel: phase against the true wrapped phase, depth and
  // x/y (int16 and float) against the wrapped truth, each within its bound
  // derived from sample rounding. Then the headline figures: int16 within
  // 2 mm and float within 0.5 mm up to 2.5 m, where the I/Q amplitude is at
  // least 1000 (int16) and 1500 (float: at 1000 the 12-bit rounding alone
  // turns the phase by up to 7.4 units, 0.55 mm at 2.449 m).
  void check() {
    geometry = scene::compute_geometry(scene, sensor);
    const double range = scene::unambiguous_range_m(sensor.microframes[0].frequency_hz);
    const std::size_t n = geometry.pixels.size();
    const iq_planes iq = raw_to_iq(scene, sensor, geometry);
    const phase_planes p = to_phase(iq);
    const fields f = fields_for(lens, range);
    std::vector<std::int16_t> v16(3 * n), d16(n);
    std::vector<float> vf(3 * n), df(n);
    ASSERT_EQ(phasekit_phase_to_planar_vertices_int16_simd(p.phase.data(), f.int16.data(), v16.data(), n), 0);
    ASSERT_EQ(phasekit_phase_to_depth_int16_simd(p.phase.data(), f.int16.data() + 2 * n, d16.data(), n), 0);
    ASSERT_EQ(phasekit_phase_to_planar_vertices_float_simd(p.phase.data(), f.floats.data(), vf.data(), n), 0);
    ASSERT_EQ(phasekit_phase_to_depth_float_simd(p.phase.data(), f.floats.data() + 2 * n, df.data(), n), 0);

    const double mm_per_unit = range * 1000.0 / 32768.0;
    double worst16 = 0.0, worst_float = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const scene::pixel_truth& t = geometry.pixels[k];
      ASSERT_TRUE(t.hit) << k;
      const double amplitude = std::hypot(double(iq.i[k]), double(iq.q[k]));
      ASSERT_GT(amplitude, iq_rounding(sensor.format)) << k;
      // Phase: the I/Q error vector turns the angle by at most asin(e / A).
      const double phase_bound = std::asin(iq_rounding(sensor.format) / amplitude) * units_per_radian + phase_slack_units;
      const double true_phase = std::fmod(t.measured_mm / 1000.0 / range, 1.0) * 32768.0;
      ASSERT_LE(phase_distance(p.phase[k], true_phase), phase_bound) << "pixel " << k;
      if (true_phase < phase_bound || true_phase > 32768.0 - phase_bound) continue;  // may read either side of the wrap

      // Depth: the phase bound along the ray, the field's rounding to a
      // millimetre (times p / 32768 <= 1) and the final rounding.
      const double bound_float = phase_bound * mm_per_unit + 0.01;
      const double bound16 = bound_float + 0.5 + 0.5;
      const double scale = std::fmod(t.radial_mm, range * 1000.0) / t.radial_mm;
      const double expected[3] = {t.x_mm * scale, t.y_mm * scale, t.z_mm * scale};
      for (int axis = 0; axis < 3; ++axis) {
        const double e16 = std::fabs(v16[axis * n + k] - expected[axis]);
        const double ef = std::fabs(vf[axis * n + k] * 1000.0 - expected[axis]);
        ASSERT_LE(e16, bound16) << "axis " << axis << " pixel " << k;
        ASSERT_LE(ef, bound_float) << "axis " << axis << " pixel " << k;
        if (t.radial_mm <= 2500.0 && amplitude >= 1000.0) worst16 = std::max(worst16, e16);
        if (t.radial_mm <= 2500.0 && amplitude >= 1500.0) worst_float = std::max(worst_float, ef);
      }
      ASSERT_EQ(d16[k], v16[2 * n + k]);
      ASSERT_EQ(df[k], vf[2 * n + k]);
    }
    EXPECT_LE(worst16, 2.0);
    EXPECT_LE(worst_float, 0.5);
  }
};

// Walls across the range and beyond it, each frequency of both test modes,
// each raw format, on both test lenses.
TEST(RoundTrip, WallsAcrossAndBeyondTheRange) {
  std::vector<double> frequencies = single_frequency().frequencies_hz;
  for (double f : two_frequencies().frequencies_hz) frequencies.push_back(f);
  for (const test_lens& lens : {lens_320(), lens_640()}) {
    for (double z : {0.35, 1.1, 1.9, 3.1, 4.3}) {
      for (double f : frequencies) {
        for (raw_format format : {raw_format::signed12, raw_format::two_taps11, raw_format::container24}) {
          if (lens.width == 640 && format != raw_format::signed12) continue;  // the formats are lens-independent
          SCOPED_TRACE(testing::Message() << lens.width << " z " << z << " f " << f << " format " << int(format));
          round_trip trip(lens, wall(z), format, f);
          set_amplitude(trip.sensor, format == raw_format::container24 ? 3000.0 : 3800.0, z);
          trip.check();
        }
      }
    }
  }
}

TEST(RoundTrip, TiltedPlaneAndBoxInFrontOfAWall) {
  scene::scene tilted;
  tilted.planes.push_back({{0.0, 0.0, 1.4}, {0.3, 0.4, -1.0}, 1.0});
  scene::scene boxed = wall(2.0);
  boxed.boxes.push_back({{-0.3, -0.2, 1.2}, {0.25, 0.3, 1.6}, 0.3});
  for (const scene::scene& s : {tilted, boxed}) {
    round_trip trip(lens_640(), s, raw_format::signed12, 61.2e6);
    set_amplitude(trip.sensor, 3000.0, 1.4);
    trip.check();
  }
}

TEST(RoundTrip, FisheyeLensSeesAWall) {
  round_trip trip(lens_fisheye(), wall(1.0), raw_format::signed12, 61.2e6);
  set_amplitude(trip.sensor, 3800.0, 1.0);
  trip.check();
}

struct code_result {
  std::vector<std::uint16_t> phase;
  std::vector<std::int16_t> depth;
  std::vector<float> depth_float;
};

code_result codes_of(const scene::scene& s, const scene::sensor_setup& sensor) {
  const auto geometry = scene::compute_geometry(s, sensor);
  const phase_planes p = to_phase(raw_to_iq(s, sensor, geometry));
  const std::size_t n = p.phase.size();
  const fields f = fields_for({sensor.width, sensor.height, sensor.intrinsics, false}, 2.449);
  code_result r{p.phase, std::vector<std::int16_t>(n), std::vector<float>(n)};
  phasekit_phase_to_depth_int16_simd(p.phase.data(), f.int16.data() + 2 * n, r.depth.data(), n);
  phasekit_phase_to_depth_float_simd(p.phase.data(), f.floats.data() + 2 * n, r.depth_float.data(), n);
  return r;
}

// A saturated patch (strong reflector or strong ambient light) gives the
// saturated codes; a background with no surface gives the invalid ones.
TEST(RoundTrip, SaturatedAndEmptyPixelsCarryTheirCodes) {
  for (raw_format format : {raw_format::signed12, raw_format::two_taps11, raw_format::container24}) {
    scene::sensor_setup sensor = sensor_for(lens_320(), format, 61.2e6);
    set_amplitude(sensor, 20000.0, 1.0);
    scene::scene bright;  // a box of full reflectivity seen close, nothing behind
    bright.boxes.push_back({{-0.05, -0.05, 0.3}, {0.05, 0.05, 0.4}, 1.0});
    scene::scene sunny = wall(1.0, 0.5);
    sunny.ambient = 2.0 * sensor.full_scale / (sensor.ambient_gain * 0.5 * 1000.0);
    const code_result b = codes_of(bright, sensor), a = codes_of(sunny, sensor);
    const std::size_t centre = 120 * 320 + 160, corner = 0;
    EXPECT_EQ(b.phase[centre], PHASEKIT_PHASE_SATURATED) << int(format);
    EXPECT_EQ(b.depth[centre], PHASEKIT_DEPTH_SATURATED);
    EXPECT_EQ(b.depth_float[centre], -2.0f);
    EXPECT_EQ(b.phase[corner], PHASEKIT_PHASE_INVALID);
    EXPECT_EQ(b.depth[corner], PHASEKIT_DEPTH_INVALID);
    EXPECT_EQ(b.depth_float[corner], -1.0f);
    EXPECT_EQ(a.phase[corner], PHASEKIT_PHASE_SATURATED);
    EXPECT_EQ(a.depth[corner], PHASEKIT_DEPTH_SATURATED);
  }
}

TEST(RoundTrip, SeededNoiseIsReproducibleAndUnbiased) {
  scene::sensor_setup sensor = sensor_for(lens_320(), raw_format::signed12, 61.2e6);
  set_amplitude(sensor, 3000.0, 1.5);
  sensor.noise = {true, 2024, 3.0, 0.5};
  const scene::scene s = wall(1.5);
  const auto geometry = scene::compute_geometry(s, sensor);
  const iq_planes first = raw_to_iq(s, sensor, geometry, 1);
  EXPECT_EQ(first.raw, raw_to_iq(s, sensor, geometry, 1).raw);
  scene::sensor_setup other = sensor;
  other.noise.seed = 2025;
  EXPECT_NE(first.raw, raw_to_iq(s, other, geometry, 1).raw);

  const phase_planes p = to_phase(first);
  const std::size_t n = p.phase.size();
  const fields f = fields_for(lens_320(), 2.449);
  std::vector<float> depth(n);
  phasekit_phase_to_depth_float_simd(p.phase.data(), f.floats.data() + 2 * n, depth.data(), n);
  double sum = 0.0;
  int count = 0;
  for (int y = 110; y < 130; ++y)
    for (int x = 150; x < 170; ++x, ++count) sum += depth[y * 320 + x] * 1000.0;
  EXPECT_NEAR(sum / count, 1500.0, 1.0);
}

// Each injected error, and all of them at once, is removed by its matching
// correction. Two paths: the scene's measured phase rounded to a whole unit,
// as a perfect sensor reports it, where only the roundings remain; and the
// full raw path, which adds the sample rounding and the arctangent error.
// The bounds below add up those roundings:
//   measured phase rounded: 0.5;
//   cyclic: the solve turns that 0.5 into at most 0.52 (|e'| < 0.04 here),
//     plus the 0.01 step and the table's rounding: 0.53 more;
//   gradient: the map's rounding, 0.5; offset: whole units, 0;
//   parallax: its rounding 0.5, the int16 field's direction (0.5 mm in
//     2449, 0.1 unit on this baseline) and dr/dm = 1.03 on the rest: 0.65.
TEST(RoundTrip, InjectedErrorsAreRemovedByTheirCorrections) {
  const test_lens lens = lens_320();
  const double f = 61.2e6, range = scene::unambiguous_range_m(f);
  scene::sensor_setup sensor = sensor_for(lens, raw_format::container24, f);
  set_amplitude(sensor, 30000.0, 1.3);
  const std::size_t n = static_cast<std::size_t>(lens.width) * lens.height;

  scene::injected_errors errors;
  errors.cyclic = std::array<float, 24>{80.0f, -30.0f, 0.0f, 25.0f, 0.0f, 10.0f, 0.0f, 0.0f, -6.0f};
  errors.gradient = std::array<float, 21>{40.0f, -120.0f, 60.0f, 0.0f, 30.0f, 0.0f, 0.0f, 0.0f, 0.0f, -15.0f};
  errors.phase_offset = 1234.0;
  const scene::vec3 emitter{0.04, 0.01, 0.0};

  std::vector<std::int16_t> cyclic_table(PHASEKIT_CYCLIC_TABLE_SIZE), map(n);
  ASSERT_EQ(phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd(cyclic_table.data(), errors.cyclic->data()), 0);
  ASSERT_EQ(phasekit_gradient_distortion_correction_map_scalar(errors.gradient->data(), map.data(), lens.width,
                                                               lens.height),
            0);
  const float offset[3] = {static_cast<float>(emitter.x), static_cast<float>(emitter.y), static_cast<float>(emitter.z)};
  phasekit_parallax_t parallax;
  ASSERT_EQ(phasekit_generate_parallax_data_for_int16_vectors_scalar(&parallax, offset, &lens.intrinsics, 1e-5f,
                                                                     static_cast<float>(range)),
            0);
  const fields field = fields_for(lens, range);

  struct injection {
    const char* name;
    bool cyclic, gradient, offset, parallax;
    double bound;  // exact path, from the roundings above
  };
  for (const injection& c : {injection{"cyclic", true, false, false, false, 0.5 + 0.53},
                             injection{"gradient", false, true, false, false, 0.5 + 0.5},
                             injection{"offset", false, false, true, false, 0.5},
                             injection{"parallax", false, false, false, true, 0.5 + 0.65},
                             injection{"all", true, true, true, true, 0.5 + 0.53 + 0.5 + 0.65}}) {
    SCOPED_TRACE(c.name);
    scene::scene s = wall(1.3);
    if (c.cyclic) s.errors.cyclic = errors.cyclic;
    if (c.gradient) s.errors.gradient = errors.gradient;
    if (c.offset) s.errors.phase_offset = errors.phase_offset;
    if (c.parallax) s.emitter = emitter;
    const scene::scene_geometry g = scene::compute_geometry(s, sensor);
    // The pipeline's order: cyclic, offset, gradient, parallax.
    const auto correct = [&](std::uint16_t* phase) {
      int results = 0;
      if (c.cyclic) results |= phasekit_cyclic_error_correction_lut(phase, phase, cyclic_table.data(), n);
      if (c.offset) results |= phasekit_add_phase_offset_simd(phase, phase, -1234, n);
      if (c.gradient) results |= phasekit_gradient_distortion_correction_simd(phase, map.data(), phase, n);
      if (c.parallax)
        results |= phasekit_parallax_correction_with_int16_vectors_simd(phase, phase, &parallax, field.int16.data(), n);
      return results;
    };
    std::vector<std::uint16_t> exact(n);
    for (std::size_t k = 0; k < n; ++k) {
      const long v = std::lround(scene::measured_phase(s, sensor, f, g.pixels[k].measured_mm,
                                                       static_cast<int>(k % lens.width),
                                                       static_cast<int>(k / lens.width)));
      exact[k] = static_cast<std::uint16_t>(((v % 32768) + 32768) % 32768);
    }
    ASSERT_EQ(correct(exact.data()), 0);
    const iq_planes iq = raw_to_iq(s, sensor, g);
    phase_planes raw = to_phase(iq);
    ASSERT_EQ(correct(raw.phase.data()), 0);
    for (std::size_t k = 0; k < n; ++k) {
      const double truth = std::fmod(g.pixels[k].radial_mm / 1000.0 / range, 1.0) * 32768.0;
      ASSERT_LE(phase_distance(exact[k], truth), c.bound) << "pixel " << k;
      const double amplitude = std::hypot(double(iq.i[k]), double(iq.q[k]));
      const double sampled = std::asin(iq_rounding(sensor.format) / amplitude) * units_per_radian + phase_slack_units;
      ASSERT_LE(phase_distance(raw.phase[k], truth), c.bound - 0.5 + sampled) << "pixel " << k;
    }
  }
}

// The dealiased phase of two frequencies spans the effective range.
TEST(RoundTrip, IdealDealiasedPhaseOfAFourMetreScene) {
  const test_lens lens = lens_640();
  const double e = two_frequencies().effective_range_m();
  ASSERT_NEAR(e, 7.4948, 1e-4);
  scene::sensor_setup sensor = sensor_for(lens, raw_format::signed12, 60e6);
  const auto geometry = scene::compute_geometry(wall(4.0), sensor);
  const std::size_t n = geometry.pixels.size();
  std::vector<std::uint16_t> phase(n);
  for (std::size_t k = 0; k < n; ++k)
    phase[k] = static_cast<std::uint16_t>(std::lround(geometry.pixels[k].radial_mm / 1000.0 / e * 32768.0));
  const fields f = fields_for(lens, e);
  std::vector<std::int16_t> z(n);
  std::vector<float> zf(n);
  phasekit_phase_to_depth_int16_simd(phase.data(), f.int16.data() + 2 * n, z.data(), n);
  phasekit_phase_to_depth_float_simd(phase.data(), f.floats.data() + 2 * n, zf.data(), n);
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_NEAR(z[k], 4000.0, 1.0) << k;
    ASSERT_NEAR(zf[k] * 1000.0, 4000.0, 0.2) << k;  // half a phase step of 0.229 mm
  }
}

}  // namespace
}  // namespace tessera::phasekit::test
