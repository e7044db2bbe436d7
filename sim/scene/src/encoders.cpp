/*
 * Turns the simulated tap charges of one microframe into the bytes a sensor would send.
 * encode_microframe steps through the component slots at the stride given by sensor.cpp and hands
 * the image part of each to encode_rows, which checks the taps against the sensor and encodes
 * pixel by pixel. Embedded rows are skipped, so those bytes keep what the buffer held before.
 */
#include "sim/scene/encoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace sim::scene {
namespace {

// memcpy allows any alignment of the output and writes the host's byte order.
void store16(std::uint8_t* out, std::uint16_t v) { std::memcpy(out, &v, sizeof v); }
void store32(std::uint8_t* out, std::uint32_t v) { std::memcpy(out, &v, sizeof v); }

// One pixel of one slot in the sensor's raw format.
void encode_pixel(const sensor_setup& sensor, double a, double b, std::uint8_t* out) {
  const double fs = sensor.full_scale;
  const bool saturated = !(a <= fs && b <= fs);  // a charge that is not a number counts as saturated
  switch (sensor.format) {
    case raw_format::signed12: {
      // Clamping to -2047 keeps the 12-bit pattern 0x800 free for saturation. Other negative
      // values are sign-extended to 16 bits, so -501 becomes 0xFE0B.
      const double d = std::clamp(std::nearbyint(a - b), -2047.0, 2047.0);
      store16(out, saturated ? 0x0800 : static_cast<std::uint16_t>(static_cast<std::int16_t>(d)));
      break;
    }
    case raw_format::two_taps11: {
      // Each tap is tested alone, so a saturated one leaves its neighbour readable.
      const auto tap = [fs](double v) {
        return !(v <= fs) ? std::uint16_t{0x0800}
                          : static_cast<std::uint16_t>(std::clamp(std::nearbyint(v), 0.0, 2047.0));
      };
      store16(out, tap(a));
      store16(out + 2, tap(b));
      break;
    }
    case raw_format::container24:
      // Either tap above full scale marks the sample, although only the first is stored. The clamp
      // stops at 0xFFFFFE because 0xFFFFFF is the mark.
      store32(out, saturated ? 0xFFFFFFu : static_cast<std::uint32_t>(std::clamp(std::nearbyint(a), 0.0, 16777214.0)));
      break;
  }
}

}  // namespace

void encode_rows(const sensor_setup& sensor, const tap_frame& taps, int slot, int first_row, int rows,
                 std::span<std::uint8_t> out) {
  if (sensor.width <= 0 || sensor.height <= 0 || sensor.lines_to_skip < 0)
    throw std::invalid_argument("encode_rows: unusable sensor size");
  if (taps.width != sensor.width || taps.height != sensor.height ||
      taps.slots != static_cast<int>(sensor.phase_steps_deg.size()) ||
      taps.tap_a.size() != taps.pixels() * static_cast<std::size_t>(taps.slots) ||
      taps.tap_b.size() != taps.tap_a.size())
    throw std::invalid_argument("encode_rows: the taps were sampled for another sensor");
  if (slot < 0 || slot >= taps.slots) throw std::invalid_argument("encode_rows: no such component slot");
  // Subtracting rows instead of adding them to first_row avoids integer overflow.
  if (first_row < 0 || rows < 0 || first_row > sensor.height - rows)
    throw std::invalid_argument("encode_rows: rows outside the image");
  const std::size_t bpp = bytes_per_pixel(sensor.format);
  const std::size_t first = static_cast<std::size_t>(first_row) * sensor.width;
  const std::size_t count = static_cast<std::size_t>(rows) * sensor.width;
  if (out.size() < count * bpp) throw std::invalid_argument("encode_rows: buffer too small for the rows");
  for (std::size_t k = 0; k < count; ++k)
    encode_pixel(sensor, taps.a(slot, first + k), taps.b(slot, first + k), out.data() + k * bpp);
}

void encode_microframe(const sensor_setup& sensor, const tap_frame& taps, std::span<std::uint8_t> microframe) {
  if (sensor.width <= 0 || sensor.height <= 0 || sensor.lines_to_skip < 0)
    throw std::invalid_argument("encode_microframe: unusable sensor size");
  if (microframe.size() < microframe_bytes(sensor))
    throw std::invalid_argument("encode_microframe: buffer smaller than a microframe");
  const std::size_t bpp = bytes_per_pixel(sensor.format);
  // For a 4 x 2 image with one embedded row and 2-byte pixels, the stride is 24 bytes and the
  // image 16.
  const std::size_t stride = component_stride_pixels(sensor) * bpp;
  const std::size_t image = static_cast<std::size_t>(sensor.width) * sensor.height * bpp;
  for (int slot = 0; slot < taps.slots; ++slot)
    encode_rows(sensor, taps, slot, 0, sensor.height, microframe.subspan(slot * stride, image));
}

}  // namespace sim::scene
