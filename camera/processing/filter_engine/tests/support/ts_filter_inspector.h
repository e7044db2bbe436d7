#pragma once

// Read access to the filter engine's planes and states, for the tests that
// compare two runs plane by plane and check the rebuilds.

#include <cstring>
#include <vector>

#include "ts_filter.h"

namespace tessera {

struct ts_filter_inspector {
  static const bilateral_state& bilateral(const ts_filter& e) { return e.bilateral_state_; }
  static const binning_temporal_state& binning_temporal(const ts_filter& e) { return e.binning_temporal_state_; }
  static const labeling_state& labels(const ts_filter& e) { return e.labeling_state_; }

  // The bytes of every plane and state the chain writes, in member order,
  // so that two engines can be compared whole; i_work and q_work are left
  // out, as the two forms of the recursive Gaussian use them as different
  // scratch.
  static std::vector<unsigned char> plane_bytes(const ts_filter& e) {
    std::vector<unsigned char> bytes;
    const auto add = [&bytes](const auto& image) {
      const auto* first = reinterpret_cast<const unsigned char*>(image.data());
      bytes.insert(bytes.end(), first, first + image.count() * sizeof(*image.data()));
    };
    add(e.phase_tables_.cos_plane);
    add(e.phase_tables_.sin_plane);
    add(e.bilateral_state_.padded_depth);
    add(e.depth_work_);
    add(e.confidence_u16_work_);
    add(e.confidence_);
    add(e.i_out_);
    add(e.q_out_);
    add(e.float_work_a_);
    add(e.float_work_b_);
    add(e.sharpening_state_.clamped_confidence);
    add(e.sharpening_state_.summed_area);
    add(e.labeling_state_.labels);
    add(e.binning_temporal_state_.past_i_plane);
    add(e.binning_temporal_state_.past_q_plane);
    add(e.unfiltered_depth_);
    add(e.unfiltered_confidence_);
    const auto* points = reinterpret_cast<const unsigned char*>(e.point_cloud_.data());
    bytes.insert(bytes.end(), points, points + e.point_cloud_.size() * sizeof(e.point_cloud_[0]));
    return bytes;
  }
};

}  // namespace tessera
