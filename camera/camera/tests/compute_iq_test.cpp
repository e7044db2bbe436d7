/*
 * Checks the callback that turns four planes of raw samples into one i and one q value per pixel:
 * i is plane 0 minus plane 2, q is plane 1 minus plane 3. A plane contributes either one signed
 * sample or the difference of two taps, chosen by 2 or 4 bytes per pixel. Table cases go through
 * expect_conversions, which packs the samples into bytes, runs the callback by way of convert and
 * compares both outputs. The scene test encodes simulated tap charges instead and works out the
 * expected values from those same charges.
 */
#include "camera/compute_iq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/scene/encoders.h"
#include "sim/scene/geometry_pass.h"

namespace tessera {
namespace {

// Expected in both i and q when a sample of the pixel is unusable. Valid results stay within -4094
// to 4094, so none can equal it.
constexpr std::int16_t invalid = 32767;
// Fills the outputs before a conversion. It is outside the valid range too, so an element the
// callback did not write stands out.
constexpr std::int16_t untouched = -12345;

configuration_data_t mode_of(std::uint64_t bytes_per_pixel) {
  configuration_data_t configuration;
  configuration.bytes_per_pixel = bytes_per_pixel;
  return configuration;
}

// Planes of little-endian 16-bit samples, as the sensor sends them.
template <std::size_t samples>
std::array<std::vector<std::uint8_t>, 4> bytes_of(const std::array<std::array<std::uint16_t, samples>, 4>& planes) {
  std::array<std::vector<std::uint8_t>, 4> out;
  for (std::size_t p = 0; p < 4; ++p)
    for (const std::uint16_t s : planes[p]) {
      // Low byte first: 0x801 becomes 0x01, 0x08. All 16 bits are kept, so a case can set bits
      // above the sample.
      out[p].push_back(static_cast<std::uint8_t>(s & 0xFF));
      out[p].push_back(static_cast<std::uint8_t>(s >> 8));
    }
  return out;
}

struct iq {
  std::vector<std::int16_t> i, q;
};

// Each plane must hold `pixels` times the bytes per pixel `compute` was made for, as only pointers
// are passed on. With `room` above `pixels`, the surplus elements reveal a write beyond the
// request.
iq convert(const compute_iq_callback& compute, const std::array<std::vector<std::uint8_t>, 4>& planes,
           std::uint64_t pixels, std::size_t room) {
  iq out{std::vector<std::int16_t>(room, untouched), std::vector<std::int16_t>(room, untouched)};
  const std::array<const std::uint8_t*, 4> components = {planes[0].data(), planes[1].data(), planes[2].data(),
                                                         planes[3].data()};
  EXPECT_TRUE(compute(components, out.i.data(), out.q.data(), pixels));
  return out;
}

// Four pixels: `samples` is 4 for one sample per pixel, 8 for two.
template <std::size_t samples>
struct iq_case {
  const char* name;
  std::array<std::array<std::uint16_t, samples>, 4> planes;  // [plane][sample]
  std::vector<std::int16_t> i, q;
};

// The two sizes must agree: four pixels take 4 samples at 2 bytes per pixel, or 8 samples at 4.
template <std::size_t samples>
void expect_conversions(std::uint64_t bytes_per_pixel, const std::vector<iq_case<samples>>& cases) {
  const auto compute = make_compute_iq_callback(mode_of(bytes_per_pixel));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = convert(compute, bytes_of(c.planes), 4, 4);
    EXPECT_EQ(out.i, c.i);
    EXPECT_EQ(out.q, c.q);
  }
}

// Each column is a pixel. Samples are 12-bit two's complement: 0xFFF is -1, so the second case
// starts with i = -1 - 1 = -2 and q = 1 - (-1) = 2. Bits 12 to 15 do not count, so 0xF800 is read
// as 0x800, the invalid sample. One of these in any plane spoils both i and q, even the one it
// does not enter.
const std::vector<iq_case<4>> signed_cases = {
    {"differences of the planes",
     {{{100, 0, 5, 2047}, {50, 0, 7, 2047}, {30, 0, 5, 0}, {0, 0, 9, 0}}},
     {70, 0, 0, 2047},
     {50, 0, -2, 2047}},
    {"sign extension of bit 11",
     {{{0xFFF, 0x801, 0x7FF, 0xFFE},
       {0x001, 0x7FF, 0x801, 0x000},
       {0x001, 0x7FF, 0x801, 0x002},
       {0xFFF, 0x801, 0x7FF, 0x000}}},
     {-2, -4094, 4094, -4},
     {2, 4094, -4094, 0}},
    {"bits above the sample ignored",
     {{{0xF005, 0x1FFF, 0x8000, 0x2010}, {0, 0, 0, 0}, {0x1002, 0, 0, 0x0010}, {0, 0, 0, 0}}},
     {3, -1, 0, 0},
     {0, 0, 0, 0}},
    {"an invalid sample in each plane",
     {{{0x800, 1, 1, 1}, {1, 0x800, 1, 1}, {1, 1, 0x800, 1}, {1, 1, 1, 0xF800}}},
     {invalid, invalid, invalid, invalid},
     {invalid, invalid, invalid, invalid}},
};

TEST(compute_iq, twelve_bit_samples_give_the_plane_differences) { expect_conversions(2, signed_cases); }

// Samples 2k and 2k + 1 are the two taps of pixel k.
const std::vector<iq_case<8>> two_tap_cases = {
    {"differences of the taps",
     {{{100, 40, 0, 0, 2047, 0, 5, 5},
       {60, 10, 0, 0, 0, 2047, 7, 5},
       {20, 30, 0, 0, 0, 2047, 5, 5},
       {5, 50, 0, 0, 2047, 0, 5, 7}}},
     {70, 0, 4094, 0},
     {95, 0, -4094, 4}},
    {"bits above the tap ignored",
     {{{0xF00A, 0x7000, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {0x1003, 0, 0, 0, 0, 0, 0, 0},
       {0, 0x2001, 0, 0, 0, 0, 0, 0}}},
     {7, 0, 0, 0},
     {1, 0, 0, 0}},
    {"an invalid tap in each plane",
     {{{0x800, 1, 1, 1, 1, 1, 1, 1},
       {1, 1, 1, 0x800, 1, 1, 1, 1},
       {1, 1, 1, 1, 0x800, 1, 1, 1},
       {1, 1, 1, 1, 1, 1, 1, 0xF800}}},
     {invalid, invalid, invalid, invalid},
     {invalid, invalid, invalid, invalid}},
};

// The first pixel of the first case gives i = (100 - 40) - (20 - 30) = 70 and q = (60 - 10) - (5 -
// 50) = 95.
TEST(compute_iq, two_tap_samples_give_the_differences_of_both_taps) { expect_conversions(4, two_tap_cases); }

// A request for zero pixels succeeds and writes nothing; a request for two leaves the third
// element alone.
TEST(compute_iq, converts_exactly_the_pixels_asked_for) {
  const std::array<std::array<std::uint16_t, 8>, 4> planes{};
  for (const std::uint64_t bytes_per_pixel : {2u, 4u}) {
    SCOPED_TRACE(bytes_per_pixel);
    const auto compute = make_compute_iq_callback(mode_of(bytes_per_pixel));
    const std::vector<std::int16_t> none(3, untouched);
    EXPECT_EQ(convert(compute, bytes_of(planes), 0, 3).i, none);
    const std::vector<std::int16_t> two = {0, 0, untouched};
    EXPECT_EQ(convert(compute, bytes_of(planes), 2, 3).q, two);
  }
}

// The first call lacks plane 1, the second the i output. The 16 bytes cover two pixels in either
// format, so a null pointer is the only reason to refuse.
TEST(compute_iq, refuses_a_missing_plane) {
  std::array<std::uint8_t, 16> samples{};
  std::array<std::int16_t, 2> i{}, q{};
  for (const std::uint64_t bytes_per_pixel : {2u, 4u}) {
    SCOPED_TRACE(bytes_per_pixel);
    const auto compute = make_compute_iq_callback(mode_of(bytes_per_pixel));
    EXPECT_FALSE(compute({samples.data(), nullptr, samples.data(), samples.data()}, i.data(), q.data(), 2));
    EXPECT_FALSE(compute({samples.data(), samples.data(), samples.data(), samples.data()}, nullptr, q.data(), 2));
  }
}

// A wall with a box before it, seen through the sensor's four phase steps,
// with taps beyond full scale where the box is near.
sim::scene::scene wall_and_box() {
  // The scene has to yield both saturated and valid pixels; moving or resizing the box can break
  // the counts at the end of the scene test.
  sim::scene::scene s;
  s.planes.push_back({{0.0, 0.0, 1.5}, {0.0, 0.0, -1.0}, 0.8});
  s.boxes.push_back({{-0.05, -0.05, 0.2}, {0.05, 0.05, 0.3}, 1.0});
  s.ambient = 0.1;
  return s;
}

sim::scene::sensor_setup sensor_of(sim::scene::raw_format format) {
  sim::scene::sensor_setup sensor;
  sensor.width = 16;
  sensor.height = 12;
  sensor.lines_to_skip = 2;
  sensor.intrinsics.fx = sensor.intrinsics.fy = 12.0f;
  sensor.intrinsics.cx = 7.5f;
  sensor.intrinsics.cy = 5.5f;
  sensor.microframes = {{60e6, 1000.0}};
  // Slots 0 to 3 follow this order. The scene test subtracts slot 2 from 0 and slot 3 from 1, so
  // reordering the steps would break its expected values.
  sensor.phase_steps_deg = {0, 90, 180, 270};
  sensor.format = format;
  sensor.full_scale = 2047.0;
  sensor.signal_gain = 1.2;
  return sensor;
}

// The scene's rounded tap charges as the sensor reports them; nothing when
// a tap is beyond full scale.
struct reported_taps {
  const sim::scene::tap_frame& taps;
  double full_scale;

  // Looks at the charge before rounding: 2047.3 is invalid at a full scale of 2047, although it
  // would round to 2047.
  bool valid(int slot, std::size_t pixel) const {
    return taps.a(slot, pixel) <= full_scale && taps.b(slot, pixel) <= full_scale;
  }
  double a(int slot, std::size_t pixel) const { return tap(taps.a(slot, pixel)); }
  double b(int slot, std::size_t pixel) const { return tap(taps.b(slot, pixel)); }
  // The signed format reports the rounded difference of the taps.
  double difference(int slot, std::size_t pixel) const {
    // Rounded once, after the subtraction, so it can differ from a() - b(): charges of 10.4 and
    // 5.6 give 5 here, but 10 - 6 = 4 from the rounded taps.
    return std::clamp(std::nearbyint(taps.a(slot, pixel) - taps.b(slot, pixel)), -2047.0, 2047.0);
  }
  static double tap(double charge) { return std::clamp(std::nearbyint(charge), 0.0, 2047.0); }
};

TEST(compute_iq, microframes_of_a_scene_give_its_tap_differences) {
  using sim::scene::raw_format;
  struct form {
    raw_format format;
    std::uint64_t bytes_per_pixel;
  };
  for (const auto& [format, bytes_per_pixel] : {form{raw_format::signed12, 2}, form{raw_format::two_taps11, 4}}) {
    SCOPED_TRACE(bytes_per_pixel);
    const bool signed_samples = format == raw_format::signed12;
    const auto scene = wall_and_box();
    const auto sensor = sensor_of(format);
    const auto taps = sim::scene::sample_microframe(scene, sensor, sim::scene::compute_geometry(scene, sensor), 0);
    std::vector<std::uint8_t> microframe(sim::scene::microframe_bytes(sensor));
    sim::scene::encode_microframe(sensor, taps, microframe);
    // The four planes lie one after another in the microframe, each `stride` bytes long; the
    // stride is given in pixels and scaled to bytes here.
    const std::size_t stride = sim::scene::component_stride_pixels(sensor) * sim::scene::bytes_per_pixel(format);
    const std::array<std::vector<std::uint8_t>, 4> planes = {
        std::vector<std::uint8_t>(microframe.begin(), microframe.begin() + stride),
        std::vector<std::uint8_t>(microframe.begin() + stride, microframe.begin() + 2 * stride),
        std::vector<std::uint8_t>(microframe.begin() + 2 * stride, microframe.begin() + 3 * stride),
        std::vector<std::uint8_t>(microframe.begin() + 3 * stride, microframe.begin() + 4 * stride)};
    const std::size_t pixels = taps.pixels();
    const auto out = convert(make_compute_iq_callback(mode_of(bytes_per_pixel)), planes, pixels, pixels);

    const reported_taps reported{taps, sensor.full_scale};
    std::size_t invalid_pixels = 0;
    for (std::size_t k = 0; k < pixels; ++k) {
      SCOPED_TRACE(k);
      // One tap over full scale in any step makes both outputs invalid, although each step enters
      // only one of them.
      const bool valid = reported.valid(0, k) && reported.valid(1, k) && reported.valid(2, k) && reported.valid(3, k);
      if (!valid) {
        ++invalid_pixels;
        EXPECT_EQ(out.i[k], invalid);
        EXPECT_EQ(out.q[k], invalid);
        continue;
      }
      const auto step = [&](int slot) {
        // The expected value must follow the rounding of the format under test, or charges near a
        // half would differ by one or more.
        return signed_samples ? reported.difference(slot, k) : reported.a(slot, k) - reported.b(slot, k);
      };
      EXPECT_EQ(out.i[k], step(0) - step(2));
      EXPECT_EQ(out.q[k], step(1) - step(3));
    }
    // The box saturates some pixels, the wall leaves most valid.
    EXPECT_GT(invalid_pixels, 0u);
    EXPECT_LT(invalid_pixels, pixels);
  }
}

}  // namespace
}  // namespace tessera
