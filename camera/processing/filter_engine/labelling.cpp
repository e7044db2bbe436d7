#include "labelling.h"

#include "depth_codes.h"
#include "label_rows.h"
#include "label_scans.h"
#include "tq/race_annotations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessera {
namespace {

using label_rows::coded_label;
using label_rows::first_region_label;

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

namespace label_rows {
namespace {

// A run's entries of the label table lie anywhere in it, so they are left
// to the thread checker access by access: these two stay out of line.

// Opens the run's label, its first pixel saturated or not, or takes the
// region above it, `above`, when it joins that; 0 when it does neither
// since the limit is reached.
std::uint32_t open_label(label_table& table, bool joins, std::uint32_t above, bool saturated) {
  const std::uint32_t fresh = table.next_label;
  if (!joins && fresh >= table.limit) {
    table.limit_reached = true;
    return 0;
  }
  // Opening a label costs no branch: a run that joins above writes the
  // entries of the unused label 0 instead.
  const std::uint32_t opened = joins ? 0 : fresh;
  table.equivalences[opened] = static_cast<std::uint16_t>(opened);
  table.regions[opened] = {0, {}, 0, saturated ? std::uint8_t{1} : std::uint8_t{0}};
  table.next_label = fresh + (joins ? 0 : 1);
  return joins ? above : fresh;
}

// The run [x, end) of row y, with its depths' sum, added to its label.
void add_run(label_table& table, std::uint32_t label, std::uint64_t x, std::uint64_t end, std::int64_t depth_sum,
             std::uint16_t y) {
  labeling_state::provisional_region& region = table.regions[label];
  region.pixels += static_cast<std::uint32_t>(end - x);
  region.depth_sum += depth_sum;
  pixel_box& box = region.box;
  box.x_min = std::min(box.x_min, static_cast<std::uint16_t>(x));
  box.x_max = std::max(box.x_max, static_cast<std::uint16_t>(end - 1));
  box.y_min = std::min(box.y_min, y);
  box.y_max = std::max(box.y_max, y);
}

// One row of the first pass: the row's bits, its pixels and labels, and the
// label table. Always inlined into label_rows, which announces the row's
// ranges.
struct row_pass {
  const label_scans::row_bits& bits;
  const label_scans::row_pixels& pixels;
  std::uint16_t* labels;
  label_table& table;
  std::uint16_t y;

  [[gnu::always_inline]] bool joins_above(std::uint64_t x) const { return label_scans::row_bits::test(bits.joins, x); }
  // A run takes the region above its first pixel or opens one. Beyond the
  // label limit it stays without label up to its first pixel that joins a
  // region above, whose label the rest of the run then takes.
  [[gnu::always_inline]] void label_run(std::uint64_t x, std::uint64_t end) const {
    const bool joins = joins_above(x);
    std::uint32_t label =
        open_label(table, joins, joins ? pixels.above[x] : 0, pixels.depth[x] == depth_code::signed_saturated);
    if (label == 0) {
      for (; x < end && !joins_above(x); ++x) labels[x] = 0;
      if (x == end) return;
      label = pixels.above[x];
    }
    label_scans::fill_labels_ahead(labels, x, end, pixels.width, static_cast<std::uint16_t>(label));
    // The runs' sums and bounds, added while the row is at hand.
    add_run(table, label, x, end, label_scans::depth_sum(pixels.depth, x, end), y);
  }
  [[gnu::always_inline]] void label_row() const {
    const std::uint64_t words = label_scans::row_bits::words(pixels.width);
    for (std::uint64_t w = 0; w < words; ++w) {
      for (std::uint64_t starts = bits.breaks[w] & ~bits.coded[w]; starts != 0; starts &= starts - 1) {
        const std::uint64_t x = w * 64 + static_cast<std::uint64_t>(__builtin_ctzll(starts));
        label_run(x, label_scans::next_break(bits.breaks, x));
      }
    }
    // The runs' blocks may have run over coded pixels.
    label_scans::mark_coded(labels, pixels.depth, pixels.width, coded_label);
    // Each run joins the regions above it.
    for (std::uint64_t w = 0; w < words; ++w) {
      for (std::uint64_t merges = bits.merges[w]; merges != 0; merges &= merges - 1) {
        const std::uint64_t x = w * 64 + static_cast<std::uint64_t>(__builtin_ctzll(merges));
        const std::uint32_t label = labels[x], up = pixels.above[x];
        if (label >= first_region_label && label != up) merge_labels(table.equivalences, label, up);
      }
    }
  }
};

}  // namespace

TQ_RANGES_ANNOUNCED void label_rows(label_table& table, const std::int16_t* depth, std::uint16_t* labels,
                                    std::uint64_t width, std::uint64_t first_row, std::uint64_t end_row,
                                    const label_scans::depth_steps& steps, std::uint64_t* bit_words) {
  const std::uint64_t words = label_scans::row_bits::words(width);
  const label_scans::row_bits bits{bit_words, bit_words + words, bit_words + 2 * words, bit_words + 3 * words};
  const std::size_t row_bytes = width * sizeof(std::uint16_t);
  // Runs of joined pixels along a row share one provisional label.
  for (std::uint64_t y = first_row; y < end_row; ++y) {
    const std::uint64_t offset = y * width;
    const bool above = y > first_row;
    // The row's depths and labels, the row above's when it has one, and
    // the four bit words of the row, all cleared and filled.
    tq::race_annotations::reads(depth + offset - (above ? width : 0), above ? 2 * row_bytes : row_bytes);
    if (above) tq::race_annotations::reads(labels + offset - width, row_bytes);
    tq::race_annotations::reads(labels + offset, row_bytes);
    tq::race_annotations::writes(labels + offset, row_bytes);
    tq::race_annotations::reads(bit_words, 4 * words * sizeof(std::uint64_t));
    tq::race_annotations::writes(bit_words, 4 * words * sizeof(std::uint64_t));
    const label_scans::row_pixels pixels{depth + offset, above ? depth + offset - width : nullptr,
                                         labels + offset - (above ? width : 0), width};
    label_scans::fill_row_bits(bits, pixels, steps);
    const row_pass row{bits, pixels, labels + offset, table, static_cast<std::uint16_t>(y)};
    row.label_row();
  }
}

std::span<component_record> begin_components(labeling_state& state, std::size_t count) {
  state.reset_components(count);
  std::fill(state.component_pixels.begin(), state.component_pixels.begin() + static_cast<std::ptrdiff_t>(count), 0u);
  return state.components();
}

void reserve_pixels(pixel_list& pixels, std::size_t count) {
  if (pixels.capacity() < count) pixels.reserve(std::max(count, 2 * pixels.capacity()));
}

void add_region(component_record& component, std::uint32_t& pixels, const labeling_state::provisional_region& region) {
  if (pixels == 0) component.saturated = region.saturated;
  pixels += region.pixels;
  component.depth_sum += region.depth_sum;
  pixel_box& box = component.box;
  box.x_min = std::min(box.x_min, region.box.x_min);
  box.x_max = std::max(box.x_max, region.box.x_max);
  box.y_min = std::min(box.y_min, region.box.y_min);
  box.y_max = std::max(box.y_max, region.box.y_max);
}

}  // namespace label_rows

namespace {

using label_rows::add_region;
using label_rows::reserve_pixels;

// The labelling on the calling thread, row after row.
void label_whole_plane(labeling_state& state, image_view<const std::uint16_t> depth,
                       const label_scans::depth_steps& steps) {
  std::uint16_t* table = state.equivalences.data();
  std::fill(state.equivalences.begin(), state.equivalences.end(), std::uint16_t{0});
  const std::size_t capacity = state.equivalences.size();
  if (state.regions.size() < capacity) state.regions.resize(capacity);
  if (state.component_pixels.size() < capacity) state.component_pixels.resize(capacity);
  std::uint16_t* labels = state.labels.data();
  const std::uint64_t width = depth.width, height = depth.height;
  const std::uint64_t words = label_scans::row_bits::words(width);
  if (state.row_bits.size() < 4 * words) state.row_bits.resize(4 * words);
  label_rows::label_table first_pass{table, state.regions.data(), first_region_label,
                                     static_cast<std::uint32_t>(state.label_limit), false};
  // Depths are compared as signed 16-bit values.
  label_rows::label_rows(first_pass, reinterpret_cast<const std::int16_t*>(depth.data), labels, width, 0, height,
                         steps, state.row_bits.data());
  state.next_label = first_pass.next_label;
  const std::size_t count = label_rows::number_by_roots(table, state.next_label);
  std::span<component_record> components = label_rows::begin_components(state, count);
  std::uint32_t* component_pixels = state.component_pixels.data();
  for (std::uint32_t label = first_region_label; label < state.next_label; ++label) {
    const std::size_t k = table[label] - first_region_label;
    add_region(components[k], component_pixels[k], state.regions[label]);
  }
  for (std::size_t k = 0; k < count; ++k) {
    components[k].label = static_cast<std::uint32_t>(k + first_region_label);
    reserve_pixels(components[k].pixels, component_pixels[k]);
  }
  // The pixel lists in row order; labels are rewritten only where the final
  // label differs.
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint16_t* row = labels + y * width;
    for (std::uint64_t x = 0; x < width;) {
      const std::uint16_t provisional = row[x];
      const std::uint64_t end = label_scans::label_run_end(row, x, width);
      if (provisional >= first_region_label) {
        const std::uint16_t final_label = table[provisional];
        if (final_label != provisional) label_scans::fill_labels(row, x, end, final_label);
        label_scans::append_positions(components[final_label - first_region_label].pixels, x, end, y);
      }
      x = end;
    }
  }
}

}  // namespace

void labelize(labeling_state& state, image_view<const std::uint16_t> depth, float max_components_ratio,
              std::int32_t max_delta_depth, const tsfilter_band_runner_t& bands) {
  set_label_capacity(state, max_components_ratio);
  state.depth_step_limit = max_delta_depth;
  const label_scans::depth_steps steps(max_delta_depth);
  if (label_rows::label_in_bands(state, depth, steps, bands)) return;
  label_whole_plane(state, depth, steps);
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
