/*
 * Walks a stepped grid of native pixels with columns, rows or both reversed, and packs what it
 * reads into consecutive destination elements. The mode becomes two booleans that set the walking
 * order and also decide which of x and y changes sign. Confidence goes first because its pass
 * counts the grid, and that count places the y plane behind x. The vertex planes repeat the same
 * walk, so equal positions in the planes belong to the same pixel.
 */
#include "processing/mirror_flip.h"

#include <iostream>
#include <type_traits>

namespace tessera {

namespace {

// Visits the grid in the mode's order, handing each native pixel index.
template <typename Visit>
void visit_grid(const mirror_flip_window& window, std::int32_t x_last, std::int32_t y_last, std::uint64_t width,
                bool reverse_columns, bool reverse_rows, Visit visit) {
  // Both ends are inclusive, hence the + 1. The last values must already lie on the grid, because
  // a reversed walk starts from them.
  const std::int64_t rows = (y_last - window.y_first) / window.row_step + 1;
  const std::int64_t columns = (x_last - window.x_first) / window.column_step + 1;
  for (std::int64_t r = 0; r < rows; ++r) {
    const std::int64_t y = reverse_rows ? y_last - r * window.row_step : window.y_first + r * window.row_step;
    for (std::int64_t c = 0; c < columns; ++c) {
      const std::int64_t x =
          reverse_columns ? x_last - c * window.column_step : window.x_first + c * window.column_step;
      visit(static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x));
    }
  }
}

template <typename T>
T negated(T value) {
  if constexpr (std::is_same_v<T, float>) {
    return value * -1.0f;
  } else {
    // Two's complement: -32768 stays.
    return static_cast<T>(static_cast<std::uint16_t>(0u - static_cast<std::uint16_t>(value)));
  }
}

}  // namespace

bool mirror_flip(const configuration_data_t& configuration, const std::uint16_t* confidence_source,
                 const std::int16_t* vertices_int16_source, const float* vertices_float_source,
                 std::uint16_t* confidence_destination, std::int16_t* vertices_int16_destination,
                 float* vertices_float_destination, const mirror_flip_window& window, std::int32_t int16_output,
                 std::int32_t float_output, std::int32_t mode) {
  if (mode < 1 || mode > 3) {
    std::cerr << "flip/mirror erorr" << std::endl;
    return false;
  }
  // Steps are tested before the remainders below, which would divide by zero on a step of 0.
  if (window.column_step < 1 || window.row_step < 1) return false;
  if (window.x_first > window.x_last || window.y_first > window.y_last) return true;

  const bool reverse_columns = mode != 2;
  const bool reverse_rows = mode != 1;
  const std::uint64_t width = configuration.native_width;
  const std::uint64_t n = width * configuration.native_height;
  // Pulls the inclusive end back to the last grid column. With x_first 1, x_last 10 and step 4 it
  // becomes 9, so the reversed walk reads 9, 5, 1, the same pixels as a forward one.
  const std::int32_t x_last = window.x_last - (window.x_last - window.x_first) % window.column_step;
  const std::int32_t y_last = window.y_last - (window.y_last - window.y_first) % window.row_step;
  const auto visit = [&](auto body) { visit_grid(window, x_last, y_last, width, reverse_columns, reverse_rows, body); };

  std::uint64_t k = 0;
  visit([&](std::uint64_t index) { confidence_destination[k++] = confidence_source[index]; });

  // One vertex plane: source plane `plane`, destination from `start`.
  const auto copy_plane = [&](std::uint64_t plane, std::uint64_t start, bool negate) {
    std::uint64_t j = start;
    visit([&](std::uint64_t index) {
      const std::uint64_t source = plane * n + index;
      if (int16_output == 1) {
        const std::int16_t v = vertices_int16_source[source];
        vertices_int16_destination[j] = negate ? negated(v) : v;
      }
      if (float_output == 1) {
        const float v = vertices_float_source[source];
        vertices_float_destination[j] = negate ? negated(v) : v;
      }
      ++j;
    });
  };
  if (window.first_plane == 0) {
    copy_plane(0, 0, reverse_columns);
    copy_plane(1, k, reverse_rows);
  }
  // Depth keeps its sign in each mode, and its start comes from the caller, not from k.
  copy_plane(2, window.z_destination, false);
  return true;
}

}  // namespace tessera
