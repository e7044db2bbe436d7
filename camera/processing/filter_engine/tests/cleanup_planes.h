#pragma once

// Planes for the tests of the depth clean-up steps, the labelling and
// saturation filling: seeded random depth planes with every kind of code,
// and typed planes on guard pages.

#include <algorithm>
#include <cstdint>
#include <random>

#include "aligned_image.h"
#include "small_planes.h"
#include "test_planes.h"

namespace tessera::cleanup_test {

using depth_image = aligned_image<std::uint16_t>;

// Small planes written as tables of values.
using engine_test::plane_of;

template <typename T>
image_view<const T> read_only(const aligned_image<T>& image) {
  return image.view();
}

// Smooth depths with jumps, saturated and invalid pixels, codes and a few
// values that read as negative.
inline depth_image random_depth(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  depth_image plane(width, height, 0);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> draw(0, 99), jitter(-40, 40);
  int level = 1500;
  for (std::uint64_t k = 0; k < plane.count(); ++k) {
    const int pick = draw(random);
    if (pick < 3) level = 300 + 40 * draw(random);
    int value = level + jitter(random);
    if (pick >= 90) value = 32001;
    if (pick >= 94) value = 32002;
    if (pick >= 97) value = 32003 + 10 * (pick - 97);
    if (pick == 99) value = 40000 + draw(random);
    plane[k] = static_cast<std::uint16_t>(value);
  }
  return plane;
}

// A plane of T right after or right before a PROT_NONE page.
template <typename T>
class guarded {
 public:
  using guard = filter_test::guarded_plane::guard;
  guarded(std::uint64_t width, std::uint64_t height, guard side)
      : width_(width),
        height_(height),
        storage_((width * height * sizeof(T) + sizeof(float) - 1) / sizeof(float), side),
        data_(reinterpret_cast<T*>(storage_.data())) {
    // Ending at the guard page needs the spare bytes of the last float at
    // the front instead.
    if (side == guard::after) data_ += (storage_.size() * sizeof(float) - width * height * sizeof(T)) / sizeof(T);
  }
  image_view<T> view() { return {width_, height_, width_ * height_, data_}; }
  image_view<const T> read_only() { return {width_, height_, width_ * height_, data_}; }
  void fill_from(const T* values) { std::copy(values, values + width_ * height_, data_); }

 private:
  std::uint64_t width_, height_;
  filter_test::guarded_plane storage_;
  T* data_;
};

}  // namespace tessera::cleanup_test
