#pragma once

// Connected regions of the depth plane: the labelling that background noise
// removal, saturation filling and the contour restore rest on, and the
// background noise removal itself.
//
// Labels: 0 no label (the limit was reached), 1 invalid or coded pixel
// (32001, 32003 and above), 4 and above regions; 2 and 3 are not used.
// Saturated pixels (32002) are labelled like valid depth.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "aligned_image.h"
#include "row_bands.h"

namespace tessera {

// No member initialisers: a pixel list grows by positions that labelize
// writes right after, so growing leaves them unwritten.
struct pixel_position {
  std::int32_t x;
  std::int32_t y;
};

// An allocator whose default construction leaves trivial elements as they
// are, so that resize() does not write what the caller overwrites.
template <typename T>
struct unwritten_growth : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = unwritten_growth<U>;
  };
  unwritten_growth() = default;
  template <typename U>
  unwritten_growth(const unwritten_growth<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using pixel_list = std::vector<pixel_position, unwritten_growth<pixel_position>>;

// Inclusive bounds; an empty box is (65535, 0, 65535, 0).
struct pixel_box {
  std::uint16_t x_min = 65535;
  std::uint16_t x_max = 0;
  std::uint16_t y_min = 65535;
  std::uint16_t y_max = 0;
};

// One region of the last labelling.
struct component_record {
  std::uint32_t label = 0;
  std::int64_t depth_sum = 0;  // 64-bit: 307200 pixels at 32002 overflow 32 bits
  std::uint8_t saturated = 0;  // its first pixel in row order is 32002
  pixel_box box;
  pixel_list pixels;
};

// The pixel count as the signed 32-bit value that the size limits compare
// with.
std::int32_t signed_pixel_count(const component_record& component) noexcept;

// Mean depth rounded half up, as a signed 16-bit value (0 for no pixels).
std::int16_t mean_depth(const component_record& component) noexcept;

// Labels, equivalences and components of one image size. The component
// records and their pixel lists keep their storage from run to run, so a
// steady scene allocates nothing after its first frame.
class labeling_state {
 public:
  labeling_state(std::uint64_t width, std::uint64_t height);

  std::int32_t label_limit = 2560;
  std::int32_t depth_step_limit = 50;
  std::uint64_t pixel_count = 0;
  aligned_image<std::uint16_t> labels;      // W x H, 0 at construction
  std::vector<std::uint16_t> equivalences;  // one parent per label; its size is the capacity
  std::uint32_t next_label = 4;
  // What the runs of each provisional label add up to, and the pixels per
  // component; sized like the table.
  struct provisional_region {
    std::int64_t depth_sum = 0;
    pixel_box box;
    std::uint32_t pixels = 0;
    std::uint8_t saturated = 0;  // its first pixel is 32002
  };
  std::vector<provisional_region> regions;
  std::vector<std::uint32_t> component_pixels;
  std::vector<std::uint64_t> row_bits;  // the bits of the row being labelled
  // The labelling in row bands: each band labels its rows with labels of
  // its own, numbered after those of the bands above it in one tree.
  struct band_labels {
    std::uint64_t first_row = 0;
    std::uint64_t end_row = 0;
    std::vector<std::uint16_t> equivalences;
    std::vector<provisional_region> regions;
    std::vector<std::uint64_t> row_bits;
    std::uint32_t next_label = 0;
    bool limit_reached = false;
    std::uint32_t base = 0;  // label l of the band is base + l in the tree
    // Per component, where the band's next pixel goes in its list.
    std::vector<std::uint32_t> cursors;
  };
  std::vector<band_labels> bands;
  std::vector<std::uint32_t> band_tree;  // parents, never above their children

  std::span<component_record> components() noexcept { return {records_.data(), component_count_}; }
  std::span<const component_record> components() const noexcept { return {records_.data(), component_count_}; }
  // Empties the list and makes room for `count` records, reusing old ones.
  void reset_components(std::size_t count);

 private:
  std::vector<component_record> records_;
  std::size_t component_count_ = 0;
};

// Sizes the label limit from the share of pixels that may open a label (5
// for a ratio that is NaN or not above 0) and grows the table to it.
void set_label_capacity(labeling_state& state, float max_components_ratio);

// Joins the trees of labels a and b; every label on both paths then points
// at the smaller root, which is returned.
std::uint32_t merge_labels(std::uint16_t* equivalences, std::uint32_t a, std::uint32_t b);

// Labels `depth` (of the state's size): neighbours along a row or a column
// join when their depths differ by less than `max_delta_depth`. Rebuilds the
// label image and the component list. With a runner of several slots the
// rows are labelled in bands, then joined at the seams; the result is the
// same bits (a frame that reaches the label limit is labelled again whole,
// since which regions get no label then depends on the order of the rows).
void labelize(labeling_state& state, image_view<const std::uint16_t> depth, float max_components_ratio,
              std::int32_t max_delta_depth, const tsfilter_band_runner_t& bands = {});

// The bg_noise_removal group of a preset, without its switch and step.
struct background_noise_settings {
  std::int32_t max_distance_close = 0;
  std::int32_t max_pixel_count_close = 307200;
  std::int32_t max_pixel_count_far = 307200;
};

// The pixel count below which a component at its mean depth is noise.
std::int32_t noise_pixel_limit(const component_record& component, const background_noise_settings& settings) noexcept;

// Writes `code` over the valid pixels of every small unsaturated component.
void remove_background_noise(const labeling_state& state, image_view<std::uint16_t> depth,
                             const background_noise_settings& settings, std::uint16_t code);

}  // namespace tessera
