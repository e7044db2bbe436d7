/*
 * Checks the exact bytes of the three raw formats, the rows the encoders must leave alone, and the
 * inputs they must refuse. A fixture holds a tiny sensor with zeroed taps; tests set single
 * pixels, encode, and read words back at hand-computed offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "sim/scene/encoders.h"

namespace sim::scene {
namespace {

// A non-zero fill makes stray writes into embedded rows visible.
constexpr std::uint8_t untouched = 0xAB;

// A 4 x 2 sensor with one embedded row after each of its two components.
struct fixture {
  sensor_setup sensor;
  tap_frame taps;

  explicit fixture(raw_format format, double full_scale) {
    sensor.width = 4;
    sensor.height = 2;
    sensor.lines_to_skip = 1;
    sensor.phase_steps_deg = {0, 180};
    sensor.format = format;
    sensor.full_scale = full_scale;
    taps.width = 4;
    taps.height = 2;
    taps.slots = 2;
    taps.tap_a.assign(16, 0.0);
    taps.tap_b.assign(16, 0.0);
  }

  // Taps are stored slot after slot, eight pixels each.
  void set(int slot, int pixel, double a, double b) {
    taps.tap_a[slot * 8 + pixel] = a;
    taps.tap_b[slot * 8 + pixel] = b;
  }

  std::vector<std::uint8_t> encode() const {
    std::vector<std::uint8_t> frame(microframe_bytes(sensor), untouched);
    encode_microframe(sensor, taps, frame);
    return frame;
  }
};

std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, &b[at], 2);
  return v;
}

std::uint32_t dword(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

void expect_embedded_rows_untouched(const std::vector<std::uint8_t>& frame, std::size_t bpp) {
  // Twelve pixels per component, of which the first eight are image.
  const std::size_t stride = 12 * bpp, image = 8 * bpp;
  for (std::size_t slot = 0; slot < 2; ++slot)
    for (std::size_t i = slot * stride + image; i < (slot + 1) * stride; ++i) ASSERT_EQ(frame[i], untouched) << i;
}

TEST(Encoders, Signed12WritesTheRoundedTapDifference) {
  fixture f(raw_format::signed12, 2047.0);
  f.set(0, 0, 1500.4, 200.0);   // 1300
  f.set(0, 1, 100.0, 600.6);    // -500.6 -> -501
  f.set(0, 2, 2100.0, 10.0);    // saturated tap
  // The difference of 3000 is clamped to 2047, while neither tap exceeds full scale, so no
  // saturation mark appears.
  f.set(0, 3, 2000.0, -1000.0); // difference beyond 12 bits
  f.set(1, 7, 10.0, 12.5);      // -2.5 -> -2 (ties to even)
  const auto frame = f.encode();
  EXPECT_EQ(word(frame, 0), 0x0514);
  EXPECT_EQ(word(frame, 2), 0xFE0B);
  EXPECT_EQ(word(frame, 4), 0x0800);
  EXPECT_EQ(word(frame, 6), 0x07FF);
  EXPECT_EQ(word(frame, 8), 0x0000);
  // Slot 1 starts at byte 24 and pixel 7 lies 14 bytes further.
  EXPECT_EQ(word(frame, 24 + 14), 0xFFFE);
  expect_embedded_rows_untouched(frame, 2);
}

TEST(Encoders, TwoTaps11WritesBothTapsAndMarksSaturation) {
  fixture f(raw_format::two_taps11, 2047.0);
  f.set(0, 0, 1000.5, 2048.0);
  f.set(1, 5, -3.0, 77.0);
  const auto frame = f.encode();
  // The tie 1000.5 rounds to the even 1000.
  EXPECT_EQ(word(frame, 0), 1000);
  EXPECT_EQ(word(frame, 2), 0x0800);
  // Slot 1 starts at 12 * 4 = 48 and pixel 5 at 20 more; the negative charge is clamped to 0.
  EXPECT_EQ(word(frame, 48 + 20), 0);
  EXPECT_EQ(word(frame, 48 + 22), 77);
  expect_embedded_rows_untouched(frame, 4);
}

TEST(Encoders, Container24WritesTheFirstTap) {
  fixture f(raw_format::container24, 16000000.0);
  f.set(0, 0, 123456.7, 5.0);
  // The second tap alone is above full scale and still marks the sample.
  f.set(0, 1, 10.0, 16000001.0);
  // A charge equal to full scale is not saturated.
  f.set(1, 2, 16000000.0, 0.0);
  const auto frame = f.encode();
  EXPECT_EQ(dword(frame, 0), 123457u);
  EXPECT_EQ(dword(frame, 4), 0xFFFFFFu);
  EXPECT_EQ(dword(frame, 48 + 8), 16000000u);
  expect_embedded_rows_untouched(frame, 4);
}

TEST(Encoders, RowFillerWritesOnlyItsRowsAndRefusesWhatDoesNotFit) {
  fixture f(raw_format::signed12, 2047.0);
  f.set(1, 5, 30.0, 10.0);
  std::vector<std::uint8_t> row(8, untouched);
  encode_rows(f.sensor, f.taps, 1, 1, 1, row);
  // Pixel 5 is the second pixel of row 1, and the output begins with the requested row, hence byte
  // 2.
  EXPECT_EQ(word(row, 2), 20);
  std::vector<std::uint8_t> small(7);
  EXPECT_THROW(encode_rows(f.sensor, f.taps, 1, 1, 1, small), std::invalid_argument);
  EXPECT_THROW(encode_rows(f.sensor, f.taps, 2, 0, 1, row), std::invalid_argument);
  EXPECT_THROW(encode_rows(f.sensor, f.taps, 0, 1, 2, row), std::invalid_argument);
  std::vector<std::uint8_t> short_frame(microframe_bytes(f.sensor) - 1);
  EXPECT_THROW(encode_microframe(f.sensor, f.taps, short_frame), std::invalid_argument);
  tap_frame truncated = f.taps;
  truncated.tap_b.pop_back();
  EXPECT_THROW(encode_rows(f.sensor, truncated, 0, 0, 1, row), std::invalid_argument);
  // One negative embedded row shrinks the computed microframe to 16 bytes, which the 47-byte
  // buffer would satisfy, so the exception must come from the sensor size check.
  sensor_setup negative = f.sensor;
  negative.lines_to_skip = -1;
  EXPECT_THROW(encode_microframe(negative, f.taps, short_frame), std::invalid_argument);
}

}  // namespace
}  // namespace sim::scene
