#pragma once

// Read access to the filter engine's planes and states, for the tests that
// compare two runs plane by plane and check the rebuilds.

#include <algorithm>
#include <cstring>
#include <utility>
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
  // The bytes are sized once before they are copied: a VGA engine holds
  // tens of megabytes, and growing the vector plane by plane moved them
  // several times over.
  static std::vector<unsigned char> plane_bytes(const ts_filter& e) {
    std::size_t size = 0;
    for_each_plane(e, [&size](const unsigned char*, std::size_t count) { size += count; });
    std::vector<unsigned char> bytes;
    bytes.reserve(size);
    for_each_plane(e, [&bytes](const unsigned char* first, std::size_t count) {
      bytes.insert(bytes.end(), first, first + count);
    });
    return bytes;
  }

  // Whether two engines hold the same plane_bytes, compared in place.
  static bool same_planes(const ts_filter& a, const ts_filter& b) {
    const auto spans = [](const ts_filter& e) {
      std::vector<std::pair<const unsigned char*, std::size_t>> out;
      for_each_plane(e, [&out](const unsigned char* first, std::size_t count) { out.emplace_back(first, count); });
      return out;
    };
    const auto left = spans(a);
    const auto right = spans(b);
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](const auto& x, const auto& y) {
      return x.second == y.second && (x.second == 0 || std::memcmp(x.first, y.first, x.second) == 0);
    });
  }

 private:
  // Calls `f(first byte, byte count)` for each plane of plane_bytes in order.
  template <class F>
  static void for_each_plane(const ts_filter& e, F&& f) {
    const auto add = [&f](const auto& image) {
      f(reinterpret_cast<const unsigned char*>(image.data()), image.count() * sizeof(*image.data()));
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
    f(reinterpret_cast<const unsigned char*>(e.point_cloud_.data()), e.point_cloud_.size() * sizeof(e.point_cloud_[0]));
  }
};

}  // namespace tessera
