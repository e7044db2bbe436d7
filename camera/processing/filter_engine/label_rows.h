#pragma once

// The first pass of the labelling over a range of rows, and the sums of a
// provisional label added to its component: what the whole-plane labelling
// and the labelling in row bands share.

#include <cstddef>
#include <cstdint>
#include <span>

#include "label_scans.h"
#include "labelling.h"
#include "row_bands.h"

namespace tessera::label_rows {

inline constexpr std::uint32_t first_region_label = 4;
inline constexpr std::uint16_t coded_label = 1;

// Provisional labels from first_region_label up to below `limit`, each
// with its parent (not above it) and its runs' sums.
struct label_table {
  std::uint16_t* equivalences;
  labeling_state::provisional_region* regions;
  std::uint32_t next_label;
  std::uint32_t limit;
  bool limit_reached;  // a run wanted a label beyond the limit
};

// Labels the rows [first_row, end_row) of `depth` (signed 16-bit values,
// rows of `width`) into `labels`, the first of them without a row above;
// `bit_words` holds 4 * row_bits::words(width) words.
void label_rows(label_table& table, const std::int16_t* depth, std::uint16_t* labels, std::uint64_t width,
                std::uint64_t first_row, std::uint64_t end_row, const label_scans::depth_steps& steps,
                std::uint64_t* bit_words);

// Numbers the roots of `tree` (labels first_region_label up to below `end`,
// each parent not above its child) from first_region_label in their order
// and points every label at its root's number; how many roots there are.
template <class Label>
std::size_t number_by_roots(Label* tree, std::uint32_t end) {
  std::uint32_t next_final = first_region_label;
  for (std::uint32_t label = first_region_label; label < end; ++label)
    tree[label] = tree[label] >= label ? static_cast<Label>(next_final++) : tree[tree[label]];
  return next_final - first_region_label;
}

// `count` empty components, their pixel counts in the state set to zero.
std::span<component_record> begin_components(labeling_state& state, std::size_t count);

// Adds a provisional label's sums and bounds to its component; `pixels` is
// the component's count so far, so that its first label, its root, opened
// at the component's first pixel, says whether it is saturated.
void add_region(component_record& component, std::uint32_t& pixels, const labeling_state::provisional_region& region);

// Makes room for `count` pixels, growing like push_back would.
void reserve_pixels(pixel_list& pixels, std::size_t count);

// The labelling in the runner's row bands (labelling_bands.cpp): true when
// done; false, leaving the labelling to be done whole, when the runner has
// one slot, the plane too few rows, or the labels would reach the limit.
bool label_in_bands(labeling_state& state, image_view<const std::uint16_t> depth,
                    const label_scans::depth_steps& steps, const tsfilter_band_runner_t& runner);

}  // namespace tessera::label_rows
