#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "camera_geometry/camera_types.h"

namespace ts::camera_geometry {

// How a table finds the entry bracketing a squared radius. Both give the
// same index; bisection is the fast one, linear the plain scan.
enum class table_search { bisection, linear };

// Inverts the radial distortion by lookup: entry i holds 1 / D(r2_i) and the
// distorted squared radius D(r2_i)^2 r2_i of r2_i = i * 13.9282 / 8600, which
// reaches 75 degrees off the axis.
class inverse_distortion_table {
 public:
  static constexpr std::size_t size = 8600;

  struct entry {
    float inverse_factor = 0.0f;
    float distorted_r2 = 0.0f;
  };

  const entry& operator[](std::size_t i) const { return entries_[i]; }

  // The first i in 0..8598 with entry i <= s < entry i+1 (distorted radii);
  // 8599 when there is none or s is not a number, 0 for a negative s.
  std::size_t bracket(float s, table_search search = table_search::bisection) const;

  friend void build_inverse_distortion_table(const camera_parameters& camera, inverse_distortion_table& table);

 private:
  std::size_t bracket_linear(float s, std::size_t from) const;
  // The bucket of a distorted radius in the increasing prefix's span, cut in
  // `size` equal parts; never smaller for a larger radius.
  std::size_t bucket_of(float s) const;
  void fill_buckets();

  std::array<entry, size> entries_{};
  std::size_t increasing_prefix_ = 0;  // length of the strictly increasing start
  float bucket_scale_ = 0.0f;
  // Per bucket, the last entry that can start a bracket in the prefix (any
  // but its end) lying in that bucket or an earlier one: a radius's bracket
  // lies between its bucket's and the previous bucket's, so a lookup searches
  // a few entries, not the whole prefix.
  std::array<std::uint16_t, size> last_in_bucket_{};
};

// Fills the table for the camera's k1..k4.
void build_inverse_distortion_table(const camera_parameters& camera, inverse_distortion_table& table);

// The 3-D point of a pixel at the given depth; (0, 0, 0) when the focal
// lengths are unusable or the result is not finite.
point3 unproject_with_table(image_point pixel, float depth, const camera_parameters& camera,
                            const inverse_distortion_table& table,
                            table_search search = table_search::bisection);

}  // namespace ts::camera_geometry
