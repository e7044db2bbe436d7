#pragma once

// Saturation filling: which saturated regions are filled, and the line
// filling that replaces their pixels by values interpolated from around.

#include <cstdint>
#include <vector>

#include "aligned_image.h"
#include "depth_codes.h"
#include "labelling.h"

namespace tessera {

// The saturation_filling group values the collection reads.
struct saturation_fill_settings {
  std::uint8_t enabled = 0;
  std::int32_t max_pixel_count = 200;
};

// True when a pixel of `box` widened by `margin` on every side and clipped
// to the plane holds `value`.
bool box_has_value(image_view<const std::uint16_t> plane, const pixel_box& box, std::int32_t margin,
                   std::uint16_t value);

// The saturated components of the last labelling smaller than
// max_pixel_count, their pixels set to 32003 in `depth`; small components
// overlapping one of them that touch its pixels are marked saturated and set
// to 32003 too, without joining the result. Empty when not enabled.
std::vector<component_record*> collect_saturation_fill_components(labeling_state& state,
                                                                  const saturation_fill_settings& saturation,
                                                                  const background_noise_settings& noise,
                                                                  image_view<std::uint16_t> depth);

// Per-column memory of the column pass, sized once for a plane width.
class line_fill_state {
 public:
  line_fill_state(std::uint64_t width, std::uint64_t height);

  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::int32_t> value_before_run;  // in-range value before the column's run, -1 when none
  std::vector<std::int32_t> run_start;         // first row of the column's run of 32003, -1 when none
};

// Along columns, then along rows: a run of 32003 between two values inside
// (low, high) becomes a + (b - a) * i / (n + 1), rounded half away from
// zero; 32003 left after both passes becomes `leftover`.
void line_fill(line_fill_state& state, image_view<std::uint16_t> plane, std::int32_t low, std::int32_t high,
               std::uint16_t leftover);

}  // namespace tessera
