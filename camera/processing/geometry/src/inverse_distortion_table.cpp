#include <algorithm>
#include <cmath>

#include "camera_geometry/inverse_distortion_table.h"

namespace ts::camera_geometry {
namespace {

constexpr float table_reach = 13.9282f;  // tan^2 of 75 degrees
constexpr std::size_t last = inverse_distortion_table::size - 1;
constexpr std::size_t crowded_bucket = 8;  // entries a lookup walks before it bisects

bool finite(const point3& p) { return std::isfinite(p.x) && std::isfinite(p.depth) && std::isfinite(p.y); }

}  // namespace

void build_inverse_distortion_table(const camera_parameters& camera, inverse_distortion_table& table) {
  for (std::size_t i = 0; i < inverse_distortion_table::size; ++i) {
    const float r2 = static_cast<float>(i) * table_reach / static_cast<float>(inverse_distortion_table::size);
    const float d = radial_factor(camera, r2);
    table.entries_[i] = {1.0f / d, (d * r2) * d};
  }
  std::size_t prefix = 1;
  while (prefix < inverse_distortion_table::size &&
         table.entries_[prefix - 1].distorted_r2 < table.entries_[prefix].distorted_r2)
    ++prefix;
  table.increasing_prefix_ = prefix;
  table.fill_buckets();
}

std::size_t inverse_distortion_table::bucket_of(float s) const {
  const float at = (s - entries_[0].distorted_r2) * bucket_scale_;
  return at < static_cast<float>(size) ? static_cast<std::size_t>(at) : last;
}

void inverse_distortion_table::fill_buckets() {
  if (increasing_prefix_ < 2) return;
  // A span too narrow for a finite scale puts every radius in bucket 0.
  const float scale =
      static_cast<float>(size) / (entries_[increasing_prefix_ - 1].distorted_r2 - entries_[0].distorted_r2);
  bucket_scale_ = std::isfinite(scale) ? scale : 0.0f;
  std::size_t i = 0;
  for (std::size_t b = 0; b < size; ++b) {
    while (i + 2 < increasing_prefix_ && bucket_of(entries_[i + 1].distorted_r2) <= b) ++i;
    last_in_bucket_[b] = static_cast<std::uint16_t>(i);
  }
}

std::size_t inverse_distortion_table::bracket_linear(float s, std::size_t from) const {
  for (std::size_t i = from; i < last; ++i)
    if (entries_[i].distorted_r2 <= s && s < entries_[i + 1].distorted_r2) return i;
  return last;
}

std::size_t inverse_distortion_table::bracket(float s, table_search search) const {
  if (s < 0.0f) return 0;
  if (search == table_search::linear) return bracket_linear(s, 0);
  // Within the strictly increasing prefix at most one entry brackets s, and
  // only when s lies inside the prefix's span; beyond it the plain scan goes
  // on, so the answer is always the first bracket in index order.
  if (entries_[0].distorted_r2 <= s && s < entries_[increasing_prefix_ - 1].distorted_r2) {
    // Entries in earlier buckets are below s, and the bracket's own entry is
    // at most s, so in s's bucket or an earlier one.
    const std::size_t b = bucket_of(s);
    const std::size_t from = b == 0 ? 0 : last_in_bucket_[b - 1], to = last_in_bucket_[b];
    // Mostly a step or two; bisection where a steep lens crowds a bucket.
    if (to - from > crowded_bucket) {
      const auto begin = entries_.begin();
      const auto above = std::upper_bound(begin + static_cast<std::ptrdiff_t>(from),
                                          begin + static_cast<std::ptrdiff_t>(to) + 1, s,
                                          [](float v, const entry& e) { return v < e.distorted_r2; });
      return static_cast<std::size_t>(above - begin) - 1;
    }
    std::size_t i = from;
    while (i < to && entries_[i + 1].distorted_r2 <= s) ++i;
    return i;
  }
  return bracket_linear(s, increasing_prefix_ - 1);
}

point3 unproject_with_table(image_point pixel, float depth, const camera_parameters& camera,
                            const inverse_distortion_table& table, table_search search) {
  if (!usable_focal_lengths(camera)) return {};
  const float xd = (pixel.u - camera.cx) / camera.fx;
  const float yd = (camera.cy - pixel.v) / camera.fy;
  const float s = yd * yd + xd * xd;
  const float f = table[table.bracket(s, search)].inverse_factor;
  const point3 p{(f * xd) * depth, depth, (f * yd) * depth};
  return finite(p) ? p : point3{};
}

}  // namespace ts::camera_geometry
