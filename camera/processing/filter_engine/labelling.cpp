#include "labelling.h"

#include "depth_codes.h"
#include "label_scans.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessera {
namespace {

constexpr std::uint32_t first_region_label = 4;
constexpr std::uint16_t coded_label = 1;

std::uint32_t root_of(const std::uint16_t* equivalences, std::uint32_t label) {
  while (equivalences[label] < label) label = equivalences[label];
  return label;
}

// Points every label from `label` up to and including `root` at `target`.
void point_path_at(std::uint16_t* equivalences, std::uint32_t label, std::uint32_t root, std::uint32_t target) {
  for (;;) {
    const std::uint32_t parent = equivalences[label];
    equivalences[label] = static_cast<std::uint16_t>(target);
    if (label == root) return;
    label = parent;
  }
}

}  // namespace

std::int32_t signed_pixel_count(const component_record& component) noexcept {
  return static_cast<std::int32_t>(std::min<std::size_t>(component.pixels.size(), INT32_MAX));
}

std::int16_t mean_depth(const component_record& component) noexcept {
  const double count = static_cast<double>(std::max<std::size_t>(component.pixels.size(), 1));
  // Depths are 16-bit, so the mean plus one half stays within 16 bits.
  return static_cast<std::int16_t>(static_cast<std::int32_t>(static_cast<double>(component.depth_sum) / count + 0.5));
}

labeling_state::labeling_state(std::uint64_t width, std::uint64_t height)
    : pixel_count(width * height), labels(width, height, 0), equivalences(static_cast<std::size_t>(label_limit)) {}

void labeling_state::reset_components(std::size_t count) {
  if (records_.size() < count) {
    const std::size_t old_size = records_.size();
    records_.resize(count);
    for (std::size_t k = old_size; k < count; ++k) records_[k].pixels.reserve(256);
  }
  for (std::size_t k = 0; k < count; ++k) {
    component_record& record = records_[k];
    record.label = 0;
    record.depth_sum = 0;
    record.saturated = 0;
    record.box = pixel_box{};
    record.pixels.clear();
  }
  component_count_ = count;
}

void set_label_capacity(labeling_state& state, float max_components_ratio) {
  const std::uint64_t most = std::min<std::uint64_t>(state.pixel_count, 32767);
  const float share = static_cast<float>(state.pixel_count) * max_components_ratio;
  // Compared before any conversion: NaN and ratios not above 0 give 5, and
  // a share beyond the largest count is clamped while still a float.
  std::int32_t limit = 5;
  if (share >= static_cast<float>(most))
    limit = std::max<std::int32_t>(static_cast<std::int32_t>(most), 5);
  else if (share >= 5.0f)
    limit = static_cast<std::int32_t>(share);
  state.label_limit = limit;
  if (state.equivalences.size() < static_cast<std::size_t>(limit))
    std::vector<std::uint16_t>(static_cast<std::size_t>(limit)).swap(state.equivalences);
}

std::uint32_t merge_labels(std::uint16_t* equivalences, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t root_a = root_of(equivalences, a);
  std::uint32_t root = root_a;
  if (b != a) {
    const std::uint32_t root_b = root_of(equivalences, b);
    root = std::min(root_a, root_b);
    point_path_at(equivalences, b, root_b, root);
  }
  point_path_at(equivalences, a, root_a, root);
  return root;
}

namespace {

using label_scans::depth_steps;
using label_scans::is_coded;
using label_scans::lanes;

// One row of the first pass: the row, the row above (none in the first row)
// and the state's label table.
struct row_pass {
  const std::int16_t* depth;
  const std::int16_t* depth_above;  // null in the first row
  const std::uint16_t* above;
  std::uint16_t* labels;
  std::uint64_t width;
  const depth_steps& steps;
  labeling_state& state;
  std::uint32_t* label_pixels;

  bool joins_above(std::uint64_t x) const {
    return depth_above != nullptr && above[x] >= first_region_label && steps.near(depth[x], depth_above[x]);
  }
  // Merges the region above pixel x into `label` unless it is `label` or
  // `joined`; returns the label last joined.
  std::uint32_t join_one(std::uint64_t x, std::uint32_t label, std::uint32_t joined) const {
    const std::uint32_t up = above[x];
    if (up == joined || up == label || !joins_above(x)) return joined;
    merge_labels(state.equivalences.data(), label, up);
    return up;
  }
  // Joins the regions above the run [x, end) to `label`; a label above is
  // merged once for as long as it repeats.
  void join_above(std::uint32_t label, std::uint64_t x, std::uint64_t end) const {
    if (depth_above == nullptr) return;
    std::uint32_t joined = label;
    if (steps.lanes_exact()) {
      // Whole blocks within the row, the lanes past the run masked off.
      for (; x < end && x + lanes <= width; x += lanes) {
        const unsigned in_run = end - x >= lanes ? 0xffffu : (1u << (2 * (end - x))) - 1;
        for (unsigned bits = label_scans::joining_lanes(depth, depth_above, above, x, label, joined, steps) & in_run;
             bits != 0; bits &= bits - 1)
          joined = join_one(x + label_scans::first_lane(bits), label, joined);
      }
    }
    for (; x < end; ++x) joined = join_one(x, label, joined);
  }
  // A run takes the region above its first pixel or opens one. Beyond the
  // label limit it stays without label up to its first pixel that joins a
  // region above, whose label the rest of the run then takes.
  void label_run(std::uint64_t x, std::uint64_t end) const {
    std::uint32_t label = 0;
    if (joins_above(x)) {
      label = above[x];
    } else if (state.next_label < static_cast<std::uint32_t>(state.label_limit)) {
      label = state.next_label++;
      state.equivalences[label] = static_cast<std::uint16_t>(label);
      label_pixels[label] = 0;
    } else {
      for (; x < end && !joins_above(x); ++x) labels[x] = 0;
      if (x == end) return;
      label = above[x];
    }
    label_scans::fill_labels_ahead(labels, x, end, width, static_cast<std::uint16_t>(label));
    label_pixels[label] += static_cast<std::uint32_t>(end - x);
    join_above(label, x + 1, end);
  }
  void label_row() const {
    for (std::uint64_t x = 0; x < width;) {
      if (is_coded(depth[x])) {
        labels[x++] = coded_label;
        continue;
      }
      const std::uint64_t end = label_scans::joined_run_end(depth, x, width, steps);
      label_run(x, end);
      x = end;
    }
  }
};

// Makes room for `count` pixels, growing like push_back would.
void size_pixel_list(std::vector<pixel_position>& pixels, std::size_t count) {
  if (pixels.capacity() < count) pixels.reserve(std::max(count, 2 * pixels.capacity()));
  pixels.resize(count);
}

// Adds the run [x, end) of row y, of one final label, to its component,
// whose pixel list already has room; `filled` counts the pixels written.
void add_run(component_record& component, std::uint32_t& filled, const std::int16_t* depth, std::uint64_t x,
             std::uint64_t end, std::uint64_t y) {
  if (filled == 0) component.saturated = depth[x] == depth_code::signed_saturated ? 1 : 0;
  component.depth_sum += label_scans::depth_sum(depth, x, end);
  pixel_position* out = component.pixels.data() + filled;
  for (std::uint64_t k = x; k < end; ++k) *out++ = {static_cast<std::int32_t>(k), static_cast<std::int32_t>(y)};
  filled += static_cast<std::uint32_t>(end - x);
  pixel_box& box = component.box;
  box.x_min = std::min(box.x_min, static_cast<std::uint16_t>(x));
  box.x_max = std::max(box.x_max, static_cast<std::uint16_t>(end - 1));
  box.y_min = std::min(box.y_min, static_cast<std::uint16_t>(y));
  box.y_max = std::max(box.y_max, static_cast<std::uint16_t>(y));
}

}  // namespace

void labelize(labeling_state& state, image_view<const std::uint16_t> depth, float max_components_ratio,
              std::int32_t max_delta_depth) {
  set_label_capacity(state, max_components_ratio);
  state.depth_step_limit = max_delta_depth;
  state.next_label = first_region_label;
  std::uint16_t* table = state.equivalences.data();
  std::fill(state.equivalences.begin(), state.equivalences.end(), std::uint16_t{0});
  const std::size_t capacity = state.equivalences.size();
  if (state.label_pixels.size() < capacity) state.label_pixels.resize(capacity);
  if (state.component_pixels.size() < capacity) state.component_pixels.resize(capacity);
  std::uint16_t* labels = state.labels.data();
  const std::uint64_t width = depth.width, height = depth.height;
  // Depths are compared as signed 16-bit values.
  const auto* signed_depth = reinterpret_cast<const std::int16_t*>(depth.data);
  const depth_steps steps(max_delta_depth);
  // Runs of joined pixels along a row share one provisional label.
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint64_t offset = y * width;
    const row_pass row{signed_depth + offset,
                       y > 0 ? signed_depth + offset - width : nullptr,
                       labels + offset - (y > 0 ? width : 0),
                       labels + offset,
                       width,
                       steps,
                       state,
                       state.label_pixels.data()};
    row.label_row();
  }
  // Final labels count up from 4 in the order of their roots.
  std::uint32_t next_final = first_region_label;
  for (std::uint32_t label = first_region_label; label < state.next_label; ++label)
    table[label] = table[label] >= label ? static_cast<std::uint16_t>(next_final++) : table[table[label]];
  const std::size_t count = next_final - first_region_label;
  std::uint32_t* component_pixels = state.component_pixels.data();
  std::fill(component_pixels, component_pixels + count, 0u);
  for (std::uint32_t label = first_region_label; label < state.next_label; ++label)
    component_pixels[table[label] - first_region_label] += state.label_pixels[label];
  state.reset_components(count);
  std::span<component_record> components = state.components();
  for (std::size_t k = 0; k < count; ++k) {
    components[k].label = static_cast<std::uint32_t>(k + first_region_label);
    size_pixel_list(components[k].pixels, component_pixels[k]);
    component_pixels[k] = 0;  // from here the pixels written
  }
  // Runs of one label along a row update their component once.
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint16_t* row = labels + y * width;
    const std::int16_t* row_depth = signed_depth + y * width;
    for (std::uint64_t x = 0; x < width;) {
      const std::uint16_t provisional = row[x];
      const std::uint64_t end = label_scans::label_run_end(row, x, width);
      if (provisional >= first_region_label) {
        const std::uint16_t final_label = table[provisional];
        label_scans::fill_labels(row, x, end, final_label);
        const std::size_t k = final_label - first_region_label;
        add_run(components[k], component_pixels[k], row_depth, x, end, y);
      }
      x = end;
    }
  }
}

std::int32_t noise_pixel_limit(const component_record& component, const background_noise_settings& settings) noexcept {
  return mean_depth(component) < settings.max_distance_close ? settings.max_pixel_count_close
                                                             : settings.max_pixel_count_far;
}

void remove_background_noise(const labeling_state& state, image_view<std::uint16_t> depth,
                             const background_noise_settings& settings, std::uint16_t code) {
  for (const component_record& component : state.components()) {
    const std::int32_t count = signed_pixel_count(component);
    if (component.saturated || count < 1 || count >= noise_pixel_limit(component, settings)) continue;
    for (const pixel_position& p : component.pixels) {
      std::uint16_t& value = depth.data[static_cast<std::size_t>(p.y) * depth.width + static_cast<std::size_t>(p.x)];
      if (static_cast<std::int16_t>(value) < depth_code::signed_invalid) value = code;
    }
  }
}

}  // namespace tessera
