/*
 * Labels a depth plane in three stages that share the parent table of provisional labels. The
 * raster pass gives each valid pixel its left neighbour's label, its upper neighbour's or a new
 * one, and unites two trees when both neighbours are near. The roots are then numbered without
 * gaps from 4, and a second raster pass rewrites the labels and fills one record per component.
 * Both passes go row by row, which fixes the order of labels, components and pixel lists that a
 * comparison can rely on.
 */
#include "labelling_reference.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "depth_codes.h"

namespace tessera::cleanup_test {
namespace {

// Labels below 4 name no region: 0 is a valid pixel that got no label, 1 a coded one. The parent
// table starts with these four entries, so its size is the next free label.
constexpr std::uint32_t first_region_label = 4;
constexpr std::uint16_t coded_label = 1;

}  // namespace

void reference_labelize(labeling_state& state, image_view<const std::uint16_t> depth, float max_components_ratio,
                        std::int32_t max_delta_depth) {
  set_label_capacity(state, max_components_ratio);
  state.depth_step_limit = max_delta_depth;
  // Parents of the provisional labels; a root is its own parent and the
  // smallest label of its tree.
  std::vector<std::uint32_t> parent(first_region_label);
  // Ends because a parent is never larger than its child.
  const auto root = [&parent](std::uint32_t label) {
    while (parent[label] != label) label = parent[label];
    return label;
  };
  std::uint16_t* labels = state.labels.data();
  const std::uint64_t width = depth.width;
  const auto near = [max_delta_depth](std::int32_t a, std::int32_t b) { return std::abs(a - b) < max_delta_depth; };
  // Only the left and upper neighbours are read, both already written in this pass, so labels from
  // an earlier frame have no influence.
  for (std::uint64_t k = 0; k < depth.count; ++k) {
    const std::uint64_t x = k % width;
    const std::int32_t d = depth_code::signed_at(depth.data, k);
    if (d == depth_code::signed_invalid || d > depth_code::signed_saturated) {
      labels[k] = coded_label;
      continue;
    }
    std::uint32_t label = 0;
    if (x > 0 && labels[k - 1] >= first_region_label && near(d, depth_code::signed_at(depth.data, k - 1)))
      label = labels[k - 1];
    if (k >= width && labels[k - width] >= first_region_label &&
        near(d, depth_code::signed_at(depth.data, k - width))) {
      const std::uint32_t up = labels[k - width];
      if (label == 0) {
        label = up;
      } else {
        const std::uint32_t a = root(label), b = root(up);
        // The larger root goes under the smaller one; with equal roots this changes nothing.
        parent[std::max(a, b)] = std::min(a, b);
      }
    }
    // At the limit a pixel without a near labelled neighbour keeps 0, while existing regions still
    // grow.
    if (label == 0 && parent.size() < static_cast<std::size_t>(state.label_limit)) {
      label = static_cast<std::uint32_t>(parent.size());
      parent.push_back(label);
    }
    labels[k] = static_cast<std::uint16_t>(label);
  }
  state.next_label = static_cast<std::uint32_t>(parent.size());
  // Components numbered in the order of their smallest labels.
  std::vector<std::uint16_t> table(parent.size());
  std::uint32_t next_final = first_region_label;
  // A root is smaller than its other members, so its entry is filled before they ask for it. With
  // 6 merged into 4, labels 4, 5, 6, 7 become 4, 5, 4, 6.
  for (std::uint32_t label = first_region_label; label < parent.size(); ++label)
    table[label] = root(label) == label ? static_cast<std::uint16_t>(next_final++) : table[root(label)];
  const std::uint64_t height = depth.height;
  state.reset_components(next_final - first_region_label);
  std::span<component_record> components = state.components();
  for (std::size_t k = 0; k < components.size(); ++k)
    components[k].label = static_cast<std::uint32_t>(k + first_region_label);
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint16_t* row = labels + y * width;
    const std::uint16_t* row_depth = depth.data + y * width;
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint16_t provisional = row[x];
      if (provisional < first_region_label) continue;
      const std::uint16_t final_label = table[provisional];
      component_record& component = components[final_label - first_region_label];
      // The first pixel in raster order decides the flag for the whole component.
      if (component.pixels.empty())
        component.saturated = depth_code::signed_at(row_depth, x) == depth_code::signed_saturated ? 1 : 0;
      row[x] = final_label;
      component.depth_sum += depth_code::signed_at(row_depth, x);
      component.pixels.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
      pixel_box& box = component.box;
      box.x_min = std::min(box.x_min, static_cast<std::uint16_t>(x));
      box.x_max = std::max(box.x_max, static_cast<std::uint16_t>(x));
      box.y_min = std::min(box.y_min, static_cast<std::uint16_t>(y));
      box.y_max = std::max(box.y_max, static_cast<std::uint16_t>(y));
    }
  }
}

}  // namespace tessera::cleanup_test
