#include "labelling.h"

#include "depth_codes.h"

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

void labelize(labeling_state& state, image_view<const std::uint16_t> depth, float max_components_ratio,
              std::int32_t max_delta_depth) {
  set_label_capacity(state, max_components_ratio);
  state.depth_step_limit = max_delta_depth;
  state.next_label = first_region_label;
  std::uint16_t* table = state.equivalences.data();
  std::fill(state.equivalences.begin(), state.equivalences.end(), std::uint16_t{0});
  std::uint16_t* labels = state.labels.data();
  const std::uint64_t width = depth.width, height = depth.height;
  const auto near = [max_delta_depth](std::int32_t a, std::int32_t b) { return std::abs(a - b) < max_delta_depth; };
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint16_t* row = labels + y * width;
    const std::uint16_t* row_depth = depth.data + y * width;
    // The left neighbour stays in registers; none at the row start.
    std::uint32_t left = 0;
    std::int32_t left_depth = 0;
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::int32_t d = depth_code::signed_at(row_depth, x);
      if (d == depth_code::signed_invalid || d > depth_code::signed_saturated) {
        row[x] = coded_label;
        left = coded_label;
        continue;
      }
      std::uint32_t label = left >= first_region_label && near(d, left_depth) ? left : 0;
      if (y > 0) {
        const std::uint32_t up = (row - width)[x];
        if (up >= first_region_label && up != label && near(d, depth_code::signed_at(row_depth - width, x))) {
          if (label != 0)
            merge_labels(table, label, up);
          else
            label = up;
        }
      }
      if (label == 0 && state.next_label < static_cast<std::uint32_t>(state.label_limit)) {
        label = state.next_label++;
        table[label] = static_cast<std::uint16_t>(label);
      }
      row[x] = static_cast<std::uint16_t>(label);
      left = label;
      left_depth = d;
    }
  }
  // Final labels count up from 4 in the order of their roots.
  std::uint32_t next_final = first_region_label;
  for (std::uint32_t label = first_region_label; label < state.next_label; ++label)
    table[label] = table[label] >= label ? static_cast<std::uint16_t>(next_final++) : table[table[label]];
  state.reset_components(next_final - first_region_label);
  std::span<component_record> components = state.components();
  for (std::size_t k = 0; k < components.size(); ++k)
    components[k].label = static_cast<std::uint32_t>(k + first_region_label);
  // Runs of one label along a row update their component once.
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint16_t* row = labels + y * width;
    const std::uint16_t* row_depth = depth.data + y * width;
    for (std::uint64_t x = 0; x < width;) {
      const std::uint16_t provisional = row[x];
      std::uint64_t end = x + 1;
      while (end < width && row[end] == provisional) ++end;
      if (provisional >= first_region_label) {
        const std::uint16_t final_label = table[provisional];
        component_record& component = components[final_label - first_region_label];
        if (component.pixels.empty())
          component.saturated = depth_code::signed_at(row_depth, x) == depth_code::signed_saturated ? 1 : 0;
        std::int64_t sum = 0;
        for (std::uint64_t k = x; k < end; ++k) {
          row[k] = final_label;
          sum += depth_code::signed_at(row_depth, k);
          component.pixels.push_back({static_cast<std::int32_t>(k), static_cast<std::int32_t>(y)});
        }
        component.depth_sum += sum;
        pixel_box& box = component.box;
        box.x_min = std::min(box.x_min, static_cast<std::uint16_t>(x));
        box.x_max = std::max(box.x_max, static_cast<std::uint16_t>(end - 1));
        box.y_min = std::min(box.y_min, static_cast<std::uint16_t>(y));
        box.y_max = std::max(box.y_max, static_cast<std::uint16_t>(y));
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
