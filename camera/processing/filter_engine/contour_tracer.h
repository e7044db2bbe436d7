#pragma once

// Contours of labelled regions and the restore that gives the pixels around
// saturated regions back their depth after the normal-based kill flying.

#include <cstdint>
#include <vector>

#include "aligned_image.h"
#include "labelling.h"

namespace tessera {

struct contour_point {
  float x = 0.0f;
  float y = 0.0f;
};

// Marks visited pixels with a generation number, so that starting a new
// trace clears nothing; the marks are cleared only when the number wraps.
class contour_tracer {
 public:
  contour_tracer(std::uint64_t width, std::uint64_t height);

  // Starts a new generation of marks; call once per traced region.
  void begin_region();

  aligned_image<std::uint16_t> marks;  // W x H
  std::uint16_t mark = 1;
  std::vector<contour_point> points;  // the current contour; keeps its storage
};

// Appends the one point of a pixel without labelled neighbours and marks
// it; returns the current mark.
std::uint16_t add_isolated_contour_pixel(contour_tracer& tracer, std::int32_t x, std::int32_t y);

// Follows the border of the region of `label` that starts at (x, y) (a
// pixel carrying the label whose left neighbour does not), clockwise by
// 8-neighbour border following, into `tracer.points`. Positions outside the
// image do not carry the label.
void trace_contour(contour_tracer& tracer, image_view<const std::uint16_t> labels, std::uint16_t label, std::int32_t x,
                   std::int32_t y);

// For every contour of every saturated component: within 3 pixels of each
// contour point, a depth equal to `code` that `depth_work` does not hold
// takes the `depth_work` value back.
void restore_saturated_contours(contour_tracer& tracer, const labeling_state& state, image_view<std::uint16_t> depth,
                                image_view<const std::uint16_t> depth_work, std::uint16_t code);

}  // namespace tessera
