/*
 * Walks the outlines of saturated components in the label plane and, near them, puts back working
 * depths that were replaced by a given code. restore_saturated_contours scans a component's box
 * for contour starts, trace_contour collects the points of one outline, and restore_around uses
 * them before the next trace clears the list. The marks plane lasts for the whole region and keeps
 * an outline already walked from being started again.
 */
#include "contour_tracer.h"

#include <algorithm>

namespace tessera {
namespace {

// Clockwise from the upper left, y growing downwards.
constexpr std::int32_t step_x[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
// Opposite directions are four indices apart, which the arithmetic on directions in trace_contour
// relies on.
constexpr std::int32_t step_y[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

constexpr std::int32_t restore_reach = 3;

// Positions outside the plane count as unlabelled, so the walk can follow the image border without
// checks of its own.
bool carries(image_view<const std::uint16_t> labels, std::uint16_t label, std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(labels.width) || y >= static_cast<std::int64_t>(labels.height))
    return false;
  return labels.data[static_cast<std::uint64_t>(y) * labels.width + static_cast<std::uint64_t>(x)] == label;
}

void append_point(contour_tracer& tracer, std::int32_t x, std::int32_t y) {
  tracer.points.push_back({static_cast<float>(x), static_cast<float>(y)});
  tracer.marks[static_cast<std::size_t>(y) * tracer.marks.width() + static_cast<std::size_t>(x)] = tracer.mark;
}

void restore_around(const contour_tracer& tracer, image_view<std::uint16_t> depth,
                    image_view<const std::uint16_t> depth_work, std::uint16_t code) {
  const std::int64_t width = static_cast<std::int64_t>(depth.width), height = static_cast<std::int64_t>(depth.height);
  for (const contour_point& point : tracer.points) {
    const std::int64_t px = static_cast<std::int64_t>(point.x), py = static_cast<std::int64_t>(point.y);
    for (std::int64_t y = std::max<std::int64_t>(py - restore_reach, 0);
         y <= std::min<std::int64_t>(py + restore_reach, height - 1); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(px - restore_reach, 0);
           x <= std::min<std::int64_t>(px + restore_reach, width - 1); ++x) {
        const std::size_t i = static_cast<std::size_t>(y * width + x);
        // Only pixels holding the code are changed, and only to a different value, so the
        // overlapping 7 x 7 squares of neighbouring points do not disturb each other's results.
        if (depth.data[i] == code && depth_work.data[i] != code) depth.data[i] = depth_work.data[i];
      }
    }
  }
}

}  // namespace

contour_tracer::contour_tracer(std::uint64_t width, std::uint64_t height) : marks(width, height, 0) {}

void contour_tracer::begin_region() {
  // A new mark value makes the old marks stale without clearing the plane. Before the 16-bit value
  // runs out, the plane is zeroed and counting restarts at 1, since 0 stands for a pixel never
  // marked.
  if (++mark == 65535) {
    std::fill(marks.data(), marks.data() + marks.count(), std::uint16_t{0});
    mark = 1;
  }
}

std::uint16_t add_isolated_contour_pixel(contour_tracer& tracer, std::int32_t x, std::int32_t y) {
  append_point(tracer, x, y);
  return tracer.mark;
}

void trace_contour(contour_tracer& tracer, image_view<const std::uint16_t> labels, std::uint16_t label, std::int32_t x,
                   std::int32_t y) {
  tracer.points.clear();
  // The neighbour the contour arrives from at its end: the first labelled
  // one counter-clockwise from the lower left (the left one carries no label).
  std::int32_t last = -1;
  // The left neighbour, direction 7, is left out because the caller starts only where it carries
  // no label. If no direction matches, the pixel stands alone and the search loop below would
  // never end.
  for (std::int32_t d = 6; d >= 0 && last < 0; --d)
    if (carries(labels, label, x + step_x[d], y + step_y[d])) last = d;
  if (last < 0) {
    add_isolated_contour_pixel(tracer, x, y);
    return;
  }
  // Arriving from neighbour `last` leaves offset at last + 1, so this is the value that marks a
  // closed contour. The position alone is not enough, as a thin shape can pass through its start
  // more than once.
  const std::int32_t start_x = x, start_y = y, end_offset = last + 1;
  std::int32_t offset = 0;
  // Every step turns (pixel, previous pixel) into its one successor, so the
  // walk comes back to the start the way it left it.
  for (;;) {
    append_point(tracer, x, y);
    std::int32_t hit = offset;
    while (!carries(labels, label, x + step_x[hit], y + step_y[hit])) hit = (hit + 1) % 8;
    x += step_x[hit];
    y += step_y[hit];
    // The next search begins just clockwise of the pixel the walk came from: after a step right
    // (3) that pixel lies at 7, and (3 + 5) % 8 = 0. The search ends at the latest on that
    // previous pixel, which carries the label.
    offset = (hit + 5) % 8;
    if (x == start_x && y == start_y && offset == end_offset) return;
  }
}

void restore_saturated_contours(contour_tracer& tracer, const labeling_state& state, image_view<std::uint16_t> depth,
                                image_view<const std::uint16_t> depth_work, std::uint16_t code) {
  const image_view<const std::uint16_t> labels = state.labels.view();
  // Starts are not sought in the last column or row, though a walk begun elsewhere may enter them.
  const std::int64_t last_x = static_cast<std::int64_t>(labels.width) - 2;
  const std::int64_t last_y = static_cast<std::int64_t>(labels.height) - 2;
  for (const component_record& component : state.components()) {
    if (!component.saturated) continue;
    tracer.begin_region();
    const auto label = static_cast<std::uint16_t>(component.label);
    const pixel_box& box = component.box;
    for (std::int64_t y = box.y_min; y <= std::min<std::int64_t>(box.y_max, last_y); ++y) {
      for (std::int64_t x = box.x_min; x <= std::min<std::int64_t>(box.x_max, last_x); ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * labels.width + static_cast<std::size_t>(x);
        // A start is an unmarked pixel of the component without a labelled left neighbour. The
        // right-hand edge of a hole qualifies too, so inner outlines are traced unless an earlier
        // walk already covered that pixel.
        if (labels.data[i] != label || tracer.marks[i] == tracer.mark || carries(labels, label, x - 1, y)) continue;
        trace_contour(tracer, labels, label, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        restore_around(tracer, depth, depth_work, code);
      }
    }
  }
}

}  // namespace tessera
