// The labelling in row bands. Each band labels its rows as if the plane
// began at its first row; its labels follow those of the bands above it in
// one tree, where the regions that meet across a seam are joined. A tree
// whose parents are never above their children keeps, as the root of each
// component, the label opened at its first pixel in row order, as the
// labelling of the whole plane does, so the final labels, the sums and the
// pixel lists come out the same. Only the label limit depends on the order
// of all rows: a band that reaches it, or bands that together would, leave
// the frame to the whole-plane labelling.

#include <algorithm>
#include <climits>

#include "label_rows.h"
#include "tq/race_annotations.h"

namespace tessera::label_rows {
namespace {

// Bands per slot of the runner, and the fewest rows a band gets.
constexpr std::int32_t bands_per_slot = 2;
constexpr std::uint64_t least_band_rows = 4;

using band_labels = labeling_state::band_labels;

// The root of `label`, halving the path on the way.
std::uint32_t root_in(std::uint32_t* tree, std::uint32_t label) {
  while (tree[label] < label) {
    tree[label] = tree[tree[label]];
    label = tree[label];
  }
  return label;
}

void join(std::uint32_t* tree, std::uint32_t a, std::uint32_t b) {
  a = root_in(tree, a);
  b = root_in(tree, b);
  if (a < b) tree[b] = a;
  if (b < a) tree[a] = b;
}

// The bands of the plane with room for the labels of one band each; false
// when the plane is too small to share out.
bool prepare_bands(labeling_state& state, std::uint64_t width, std::uint64_t height, std::int32_t slots) {
  if (slots <= 1 || height > static_cast<std::uint64_t>(INT32_MAX)) return false;
  const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t{static_cast<std::uint32_t>(slots)} * bands_per_slot,
                                                      height / least_band_rows);
  if (count < 2) return false;
  state.bands.resize(count);
  const auto limit = static_cast<std::size_t>(state.label_limit);
  if (state.component_pixels.size() < limit) state.component_pixels.resize(limit);
  for (std::uint64_t b = 0; b < count; ++b) {
    band_labels& band = state.bands[b];
    const row_band rows =
        row_band_bounds(static_cast<std::int32_t>(height), static_cast<std::int32_t>(count), static_cast<std::int32_t>(b));
    band.first_row = static_cast<std::uint64_t>(rows.first);
    band.end_row = static_cast<std::uint64_t>(rows.end);
    if (band.equivalences.size() < limit) band.equivalences.resize(limit);
    if (band.regions.size() < limit) band.regions.resize(limit);
    if (band.row_bits.size() < 4 * label_scans::row_bits::words(width))
      band.row_bits.resize(4 * label_scans::row_bits::words(width));
  }
  return true;
}

// The tree over the labels of every band, each band's own joins kept.
void gather_tree(labeling_state& state) {
  std::uint32_t total = first_region_label;
  for (band_labels& band : state.bands) {
    band.base = total - first_region_label;
    total += band.next_label - first_region_label;
  }
  if (state.band_tree.size() < total) state.band_tree.resize(total);
  for (const band_labels& band : state.bands) {
    for (std::uint32_t label = first_region_label; label < band.next_label; ++label)
      state.band_tree[band.base + label] = band.base + band.equivalences[label];
  }
}

// Joins the regions that meet across the seam above `band`'s first row, the
// last row of `above`. Returns how many of the band's runs there begin at a
// pixel that joins the region above, runs that the whole-plane labelling
// continues from above rather than opening a label for.
std::uint32_t stitch(labeling_state& state, const band_labels& above, const band_labels& band,
                     const std::int16_t* depth, std::uint64_t width, const label_scans::depth_steps& steps) {
  const std::int16_t* row = depth + band.first_row * width;
  const std::int16_t* row_above = row - width;
  const std::uint16_t* labels = state.labels.data() + band.first_row * width;
  const std::uint16_t* labels_above = labels - width;
  std::uint32_t continued = 0;
  for (std::uint64_t x = 0; x < width; ++x) {
    if (labels[x] < first_region_label || labels_above[x] < first_region_label || !steps.near(row[x], row_above[x]))
      continue;
    join(state.band_tree.data(), band.base + labels[x], above.base + labels_above[x]);
    const bool run_start = x == 0 || labels[x - 1] < first_region_label || !steps.near(row[x], row[x - 1]);
    if (run_start) ++continued;
  }
  return continued;
}

// Where each band's pixels of each component go in the component's list:
// after those of the bands above.
void place_band_pixels(labeling_state& state, std::size_t count) {
  std::uint32_t* placed = state.component_pixels.data();
  std::fill(placed, placed + count, 0u);
  for (band_labels& band : state.bands) {
    if (band.cursors.size() < count) band.cursors.resize(count);
    std::copy(placed, placed + count, band.cursors.begin());
    for (std::uint32_t label = first_region_label; label < band.next_label; ++label)
      placed[state.band_tree[band.base + label] - first_region_label] += band.regions[label].pixels;
  }
}

// Where the band's next `count` pixels of component k go, the band's place
// in the component's list moved past them. Out of line, and so checked
// access by access, as the cursors and the lists lie anywhere.
pixel_position* take_positions(band_labels& band, std::span<component_record> components, std::size_t k,
                               std::uint64_t count) {
  pixel_position* out = components[k].pixels.data() + band.cursors[k];
  band.cursors[k] += static_cast<std::uint32_t>(count);
  return out;
}

// The final label of a provisional one of the band: the tree's entries lie
// anywhere too.
std::uint32_t final_label_of(const std::uint32_t* tree, const band_labels& band, std::uint16_t provisional) {
  return tree[band.base + provisional];
}

// The final labels and the pixel lists of a band's rows [first_row,
// end_row): each row's labels read, and the runs whose labels change and
// their positions written, are announced to the thread checker
// (tq/race_annotations.h).
TQ_RANGES_ANNOUNCED void finish_band(band_labels& band, std::uint64_t first_row, std::uint64_t end_row,
                                     const std::uint32_t* tree, std::uint16_t* labels,
                                     std::span<component_record> components, std::uint64_t width) {
  for (std::uint64_t y = first_row; y < end_row; ++y) {
    std::uint16_t* row = labels + y * width;
    tq::race_annotations::reads(row, width * sizeof(std::uint16_t));
    for (std::uint64_t x = 0; x < width;) {
      const std::uint16_t provisional = row[x];
      const std::uint64_t end = label_scans::label_run_end(row, x, width);
      if (provisional >= first_region_label) {
        const auto final_label = static_cast<std::uint16_t>(final_label_of(tree, band, provisional));
        if (final_label != provisional) {
          tq::race_annotations::writes(row + x, (end - x) * sizeof(std::uint16_t));
          label_scans::fill_labels(row, x, end, final_label);
        }
        pixel_position* out = take_positions(band, components, final_label - first_region_label, end - x);
        tq::race_annotations::writes(out, (end - x) * sizeof(pixel_position));
        label_scans::put_positions(out, x, end, y);
      }
      x = end;
    }
  }
}

}  // namespace

bool label_in_bands(labeling_state& state, image_view<const std::uint16_t> depth,
                    const label_scans::depth_steps& steps, const tsfilter_band_runner_t& runner) {
  const std::uint64_t width = depth.width;
  if (!prepare_bands(state, width, depth.height, slot_count(runner))) return false;
  const auto* signed_depth = reinterpret_cast<const std::int16_t*>(depth.data);
  const auto limit = static_cast<std::uint32_t>(state.label_limit);
  const auto bands = static_cast<std::int32_t>(state.bands.size());
  run_row_bands(runner, bands, [&](std::int32_t, std::int32_t first, std::int32_t end) {
    for (std::int32_t b = first; b < end; ++b) {
      band_labels& band = state.bands[static_cast<std::size_t>(b)];
      label_table table{band.equivalences.data(), band.regions.data(), first_region_label, limit, false};
      label_rows(table, signed_depth, state.labels.data(), width, band.first_row, band.end_row, steps,
                 band.row_bits.data());
      band.next_label = table.next_label;
      band.limit_reached = table.limit_reached;
    }
  });
  if (std::any_of(state.bands.begin(), state.bands.end(), [](const band_labels& band) { return band.limit_reached; }))
    return false;
  gather_tree(state);
  // The labels the whole-plane labelling opens: the bands', less the runs
  // it continues across the seams.
  std::uint64_t opened = 0;
  for (std::size_t b = 0; b < state.bands.size(); ++b) {
    opened += state.bands[b].next_label - first_region_label;
    if (b > 0) opened -= stitch(state, state.bands[b - 1], state.bands[b], signed_depth, width, steps);
  }
  if (opened > limit - first_region_label) return false;
  state.next_label = first_region_label + static_cast<std::uint32_t>(opened);
  std::uint32_t* tree = state.band_tree.data();
  const std::size_t count = number_by_roots(tree, state.bands.back().base + state.bands.back().next_label);
  std::span<component_record> components = begin_components(state, count);
  std::uint32_t* component_pixels = state.component_pixels.data();
  for (const band_labels& band : state.bands) {
    for (std::uint32_t label = first_region_label; label < band.next_label; ++label) {
      const std::size_t k = tree[band.base + label] - first_region_label;
      add_region(components[k], component_pixels[k], band.regions[label]);
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    components[k].label = static_cast<std::uint32_t>(k + first_region_label);
    reserve_pixels(components[k].pixels, component_pixels[k]);
    components[k].pixels.resize(component_pixels[k]);
  }
  place_band_pixels(state, count);
  run_row_bands(runner, bands, [&](std::int32_t, std::int32_t first, std::int32_t end) {
    for (std::int32_t b = first; b < end; ++b) {
      band_labels& band = state.bands[static_cast<std::size_t>(b)];
      finish_band(band, band.first_row, band.end_row, tree, state.labels.data(), components, width);
    }
  });
  return true;
}

}  // namespace tessera::label_rows
