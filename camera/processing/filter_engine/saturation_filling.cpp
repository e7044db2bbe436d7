/*
 * Replaces saturated areas of a depth plane by values interpolated from their surroundings.
 * Collecting stamps the pixels of the chosen components with the fill_target code, and line_fill
 * later looks for that code alone, so the depth plane itself carries the selection from one step
 * to the other. line_fill closes runs along columns first and then along rows, and gives whatever
 * is still marked the leftover value.
 */
#include "saturation_filling.h"

#include <algorithm>
#include <cstdlib>

namespace tessera {
namespace {

bool inside(std::uint16_t x, std::uint16_t y, const pixel_box& box) {
  return x >= box.x_min && x <= box.x_max && y >= box.y_min && y <= box.y_max;
}

// Tests only the corners of the first box, so the order of the arguments matters: a box that
// encloses the second one has no corner in it and gives false.
bool corner_inside(const pixel_box& corners, const pixel_box& box) {
  return inside(corners.x_min, corners.y_min, box) || inside(corners.x_max, corners.y_min, box) ||
         inside(corners.x_min, corners.y_max, box) || inside(corners.x_max, corners.y_max, box);
}

// Positions are not checked against the plane, so the components must come from a labelling of a
// plane of the same size.
void mark_for_filling(const component_record& component, image_view<std::uint16_t> depth) {
  for (const pixel_position& p : component.pixels)
    depth.data[static_cast<std::size_t>(p.y) * depth.width + static_cast<std::size_t>(p.x)] = depth_code::fill_target;
}

// Value i of the n between a and b, rounded half away from zero.
std::int32_t interpolate(std::int32_t a, std::int32_t b, std::int64_t i, std::int64_t n) {
  // Rounding applies to the offset from a, not to the final value. Between 100 and 103 with n = 1
  // the offset 1.5 becomes 2 and gives 102; between 103 and 100 it becomes -2 and gives 101.
  const std::int64_t numerator = static_cast<std::int64_t>(b - a) * i, denominator = n + 1;
  const std::int64_t rounded = (2 * std::llabs(numerator) + denominator) / (2 * denominator);
  return a + static_cast<std::int32_t>(numerator < 0 ? -rounded : rounded);
}

// The bounds of one line fill: values strictly between low and high bound a
// run of targets.
struct fill_range {
  std::int32_t low;
  std::int32_t high;
  bool holds(std::int32_t value) const { return low < value && value < high; }
};

// One position of a line walked in order. `before` is the in-range value
// before the current run (-1 for none), `start` the run's first position
// (-1 for none); a run closed by an in-range value is filled through
// `write(position, value)`.
template <typename Write>
void walk_position(std::int64_t position, std::int32_t value, const fill_range& range, std::int32_t& before,
                   std::int32_t& start, Write write) {
  // Tested before the range, so a marked pixel can never serve as the bound of a run.
  if (value == depth_code::fill_target) {
    if (start < 0) start = static_cast<std::int32_t>(position);
    return;
  }
  const bool in_range = range.holds(value);
  // A run is filled only with an in-range value on both sides. With 100 at position 4, targets at
  // 5 to 7 and 108 at position 8, run is 3 and the values written are 102, 104 and 106.
  if (start >= 0 && before >= 0 && in_range) {
    const std::int64_t run = position - start;
    for (std::int64_t k = 1; k <= run; ++k) write(start + k - 1, interpolate(before, value, k, run));
  }
  start = -1;
  // An out-of-range value clears the memory, so a run that follows it stays marked in this pass.
  before = in_range ? value : -1;
}

}  // namespace

bool box_has_value(image_view<const std::uint16_t> plane, const pixel_box& box, std::int32_t margin,
                   std::uint16_t value) {
  // Returns before plane.width - 1 could wrap around on an empty plane.
  if (plane.count == 0) return false;
  const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{box.x_min} - margin, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{box.x_max} + margin, plane.width - 1);
  const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{box.y_min} - margin, 0);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{box.y_max} + margin, plane.height - 1);
  for (std::int64_t y = y0; y <= y1; ++y) {
    const std::uint16_t* row = plane.data + static_cast<std::size_t>(y) * plane.width;
    for (std::int64_t x = x0; x <= x1; ++x)
      if (row[x] == value) return true;
  }
  return false;
}

// The returned pointers refer to the state's own records, so they are usable only as long as those
// records stay in place.
std::vector<component_record*> collect_saturation_fill_components(labeling_state& state,
                                                                  const saturation_fill_settings& saturation,
                                                                  const background_noise_settings& noise,
                                                                  image_view<std::uint16_t> depth) {
  std::vector<component_record*> collected;
  if (!saturation.enabled) return collected;
  const std::span<component_record> components = state.components();
  for (component_record& component : components) {
    // The limit is exclusive: with max_pixel_count 200, a component of 200 pixels is not
    // collected.
    if (component.saturated && signed_pixel_count(component) < saturation.max_pixel_count) {
      collected.push_back(&component);
      mark_for_filling(component, depth);
    }
  }
  // A read-only view of the same pixels, not a copy, so marks added in the loop below are seen by
  // later checks.
  const image_view<const std::uint16_t> marked{depth.width, depth.height, depth.count, depth.data};
  for (const component_record* region : collected) {
    for (component_record& neighbour : components) {
      if (neighbour.label == region->label || signed_pixel_count(neighbour) >= noise_pixel_limit(neighbour, noise))
        continue;
      // The margin of 1 lets a neighbour count when it merely borders marked pixels. Any marked
      // pixel in the widened box is enough, whichever component it belongs to.
      if (!corner_inside(neighbour.box, region->box) ||
          !box_has_value(marked, neighbour.box, 1, depth_code::fill_target))
        continue;
      neighbour.saturated = 1;
      mark_for_filling(neighbour, depth);
    }
  }
  return collected;
}

line_fill_state::line_fill_state(std::uint64_t plane_width, std::uint64_t plane_height)
    : width(plane_width), height(plane_height), value_before_run(plane_width), run_start(plane_width) {}

// The state's vectors are indexed by column, so the state must have been built for at least the
// plane's width.
void line_fill(line_fill_state& state, image_view<std::uint16_t> plane, std::int32_t low, std::int32_t high,
               std::uint16_t leftover) {
  const fill_range range{low, high};
  const std::uint64_t width = plane.width, height = plane.height;
  // Columns, row by row: each column keeps its own run in the state.
  std::fill(state.value_before_run.begin(), state.value_before_run.end(), -1);
  // Both memories are reset on each call, so a state can be reused without runs leaking in from
  // the previous plane.
  std::fill(state.run_start.begin(), state.run_start.end(), -1);
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint16_t* row = plane.data + y * width;
    for (std::uint64_t x = 0; x < width; ++x) {
      walk_position(static_cast<std::int64_t>(y), row[x], range, state.value_before_run[x], state.run_start[x],
                    [&](std::int64_t r, std::int32_t value) {
                      plane.data[static_cast<std::uint64_t>(r) * width + x] = static_cast<std::uint16_t>(value);
                    });
    }
  }
  // Values written by the column pass lie between two in-range values, so they are in range
  // themselves and can bound runs here.
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint16_t* row = plane.data + y * width;
    std::int32_t before = -1, start = -1;
    for (std::uint64_t x = 0; x < width; ++x)
      walk_position(static_cast<std::int64_t>(x), row[x], range, before, start,
                    [&](std::int64_t c, std::int32_t value) { row[c] = static_cast<std::uint16_t>(value); });
  }
  // Runs that reach the plane's edge or an out-of-range value in both directions are still marked
  // at this point.
  std::replace(plane.data, plane.data + plane.count, depth_code::fill_target, leftover);
}

}  // namespace tessera
