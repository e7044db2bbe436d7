#pragma once

// Copies a grid of the native-size output planes into compact planes with
// the columns, the rows or both reversed, turning the sign of the axis the
// reversal turns over.

#include <cstdint>

#include "config/records/configuration_data.h"

namespace tessera {

// Where the grid lies in the native image and where its planes go.
struct mirror_flip_window {
  std::uint64_t first_plane = 0;  // 0: x, y and z; 2: z only
  std::int32_t x_first = 0;
  std::int32_t y_first = 0;
  std::int32_t x_last = 0;  // inclusive
  std::int32_t y_last = 0;  // inclusive
  std::int32_t column_step = 1;
  std::int32_t row_step = 1;
  // Element of the destination vertex buffers where the z plane starts: the
  // caller's own layout (2 x grid size for x, y and z together).
  std::uint64_t z_destination = 0;
};

// Mode 1 mirrors (x negated), 2 flips (y negated), 3 does both. Another
// mode writes "flip/mirror erorr" to stderr and answers false, as does a
// step below 1; nothing is written then. Each vertex destination is written
// only when its flag is 1. An empty grid writes nothing and answers true.
bool mirror_flip(const configuration_data_t& configuration, const std::uint16_t* confidence_source,
                 const std::int16_t* vertices_int16_source, const float* vertices_float_source,
                 std::uint16_t* confidence_destination, std::int16_t* vertices_int16_destination,
                 float* vertices_float_destination, const mirror_flip_window& window, std::int32_t int16_output,
                 std::int32_t float_output, std::int32_t mode);

}  // namespace tessera
