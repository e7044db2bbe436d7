#pragma once

// The labelling written the plain way, one pixel at a time with a union per
// joined neighbour pair: the reference that the run-based labelling must
// match on every label, record and pixel list.

#include "labelling.h"

namespace tessera::cleanup_test {

void reference_labelize(labeling_state& state, image_view<const std::uint16_t> depth, float max_components_ratio,
                        std::int32_t max_delta_depth);

}  // namespace tessera::cleanup_test
