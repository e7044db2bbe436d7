#pragma once

// Encoders of the raw formats. They own the image rows only: each writes the
// image rows of its components into a caller's microframe buffer at the
// component stride and in the sensor's slot order, and never touches the
// embedded rows that follow each component's image.

#include <cstdint>
#include <span>

#include "sim/scene/sampling_pass.h"

namespace sim::scene {

// Writes `rows` image rows from `first_row` of component slot `slot` to
// `out`, which holds exactly those rows (rows * width * bytes per pixel);
// fits a row-filler callback. Throws std::invalid_argument when the slot, the
// rows or the buffer size do not fit.
void encode_rows(const sensor_setup& sensor, const tap_frame& taps, int slot, int first_row, int rows,
                 std::span<std::uint8_t> out);

// Writes every slot's image rows into a whole microframe buffer of
// microframe_bytes(sensor) bytes or more.
void encode_microframe(const sensor_setup& sensor, const tap_frame& taps, std::span<std::uint8_t> microframe);

}  // namespace sim::scene
