/*
 * Derives, from the frame size and the preset's parameters, the lookup tables and working planes
 * the filter steps read on every frame. The make functions for phase tables and the bilateral
 * state refuse unusable input before they allocate, then fill a local state and return it whole.
 * The swap members exchange such a state with the one in use field by field, so the sizes, flags
 * and parameters travel with the buffers they describe.
 */
#include "engine_states.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tessera {

namespace {

constexpr float two_pi = 6.2831855f;
constexpr float max_unambiguous_range = 32000.0f;
constexpr std::int32_t max_kernel_size = 31;

[[noreturn]] void refuse_length() { throw std::length_error("vector<T> too long"); }

}  // namespace

void phase_tables::swap(phase_tables& other) noexcept {
  std::swap(pixel_count, other.pixel_count);
  std::swap(unambiguous_range, other.unambiguous_range);
  cos_plane.swap(other.cos_plane);
  sin_plane.swap(other.sin_plane);
  scratch.swap(other.scratch);
  sin_table.swap(other.sin_table);
  cos_table.swap(other.cos_table);
}

// Rejects NaN and infinities as well as lengths outside the limits. A range of 0.9 would truncate
// to zero table entries, while 1.0 gives one.
bool is_usable_unambiguous_range(float range) noexcept {
  return std::isfinite(range) && range >= 1.0f && range <= max_unambiguous_range;
}

phase_tables make_phase_tables(std::uint64_t pixel_count, float unambiguous_range) {
  // The check has to come before the cast below, because converting a NaN or a float too large for
  // int32 is undefined.
  if (!is_usable_unambiguous_range(unambiguous_range)) refuse_length();
  const auto entries = static_cast<std::size_t>(static_cast<std::int32_t>(unambiguous_range));
  phase_tables tables;
  tables.pixel_count = pixel_count;
  tables.unambiguous_range = unambiguous_range;
  tables.cos_plane = aligned_image<float>(pixel_count, 1, 0.0f);
  tables.sin_plane = aligned_image<float>(pixel_count, 1, 0.0f);
  tables.scratch.resize(4);
  tables.sin_table.resize(entries);
  tables.cos_table.resize(entries);
  // The step divides by the untruncated range, so index k stays the phase of k millimetres even
  // when the range has a fraction. With a range of 1500, entry 375 is a quarter turn: sine about
  // 1, cosine about 0.
  const float step = two_pi / unambiguous_range;
  for (std::size_t k = 0; k < entries; ++k) {
    const float x = static_cast<float>(k) * step;
    tables.sin_table.data()[k] = std::sin(x);
    tables.cos_table.data()[k] = std::cos(x);
  }
  return tables;
}

bool differ_bitwise(const bilateral_parameters& a, const bilateral_parameters& b) noexcept {
  // The sigmas are compared as bytes, so a NaN equals the same NaN and does not ask for a rebuild
  // each time, whereas 0.0 and -0.0 count as different.
  return a.enabled != b.enabled || a.kernel_size != b.kernel_size ||
         std::memcmp(&a.spatial_sigma, &b.spatial_sigma, sizeof(float)) != 0 ||
         std::memcmp(&a.range_sigma, &b.range_sigma, sizeof(float)) != 0;
}

void bilateral_state::swap(bilateral_state& other) noexcept {
  std::swap(border, other.border);
  std::swap(range_sigma_squared, other.range_sigma_squared);
  tap_offsets.swap(other.tap_offsets);
  std::swap(half_kernel, other.half_kernel);
  spatial_weights.swap(other.spatial_weights);
  padded_depth.swap(other.padded_depth);
  std::swap(parameters, other.parameters);
}

bilateral_state make_bilateral_state(std::uint64_t width, std::uint64_t height,
                                     const bilateral_parameters& parameters) {
  const std::int32_t k = parameters.kernel_size;
  if (k < 1 || k > max_kernel_size) refuse_length();
  bilateral_state state;
  state.half_kernel = k / 2;
  // Width 640 with k = 5 starts at 11; 651 is not a multiple of 8, so the border grows to 16 and
  // the sum to 656. The loop adds 7 at most.
  std::uint32_t border = static_cast<std::uint32_t>(k / 2 + 9);
  while ((border + width) % 8 != 0) ++border;
  state.border = border;
  state.range_sigma_squared = parameters.range_sigma * parameters.range_sigma;
  // Signed, so that taps above the centre get negative offsets. With width 640, border 16 and k =
  // 5 a padded row is 672 wide, and tap (0, 0) lies at -2 * 672 - 2 = -1346. The offsets hold for
  // this width alone.
  const std::int64_t padded_width = static_cast<std::int64_t>(width) + 2 * border;
  state.tap_offsets.resize(static_cast<std::size_t>(k) * static_cast<std::size_t>(k));
  state.spatial_weights = aligned_image<float>(static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(k));
  const double two_sigma_squared =
      2.0 * static_cast<double>(parameters.spatial_sigma) * static_cast<double>(parameters.spatial_sigma);
  for (std::int32_t r = 0; r < k; ++r) {
    for (std::int32_t c = 0; c < k; ++c) {
      // An even kernel is lopsided: k = 4 runs from -2 to 1, k = 5 from -2 to 2.
      const std::int32_t dr = r - k / 2;
      const std::int32_t dc = c - k / 2;
      const std::size_t tap = static_cast<std::size_t>(r * k + c);
      state.tap_offsets[tap] = static_cast<std::int32_t>(dr * padded_width + dc);
      // The weights are not normalised: with sigma 1 the centre has 1, a direct neighbour 0.607
      // and a diagonal one 0.368.
      state.spatial_weights[tap] =
          static_cast<float>(std::exp(-static_cast<double>(dr * dr + dc * dc) / two_sigma_squared));
    }
  }
  state.padded_depth = aligned_image<std::uint16_t>(width + 2 * border, height + 2 * border, 32001);
  state.parameters = parameters;
  return state;
}

sharpening_state make_sharpening_state(std::uint64_t width, std::uint64_t height) {
  sharpening_state state;
  state.width = static_cast<std::int32_t>(width);
  state.height = static_cast<std::int32_t>(height);
  // Width, height and their product are narrowed to int32, so the pixel count must stay below
  // 2^31.
  state.count = static_cast<std::int32_t>(width * height);
  state.clamped_confidence = aligned_image<std::uint16_t>(width, height, 0);
  state.summed_area = aligned_image<float>(width, height, 0.0f);
  return state;
}

void binning_temporal_state::swap(binning_temporal_state& other) noexcept {
  // The flag moves with the past planes, so swapping in a new state also restarts the history.
  std::swap(first_frame, other.first_frame);
  std::swap(temporal_sigma, other.temporal_sigma);
  std::swap(blend_ratio, other.blend_ratio);
  weights.swap(other.weights);
  past_i_plane.swap(other.past_i_plane);
  past_q_plane.swap(other.past_q_plane);
}

binning_temporal_state make_binning_temporal_state(std::uint64_t width, std::uint64_t height, float temporal_sigma,
                                                   float blend_ratio) {
  binning_temporal_state state;
  state.temporal_sigma = temporal_sigma;
  state.blend_ratio = blend_ratio;
  state.weights = aligned_image<float>(binning_temporal_state::weight_count, 1);
  // The minus sign sits in the denominator, so weights fall as k grows. Sigma 100 and ratio 0.5
  // give 0.5 at k = 0 and about 0.303 at k = 100.
  const double denominator = -2.0 * static_cast<double>(temporal_sigma) * static_cast<double>(temporal_sigma);
  for (std::size_t k = 0; k < binning_temporal_state::weight_count; ++k) {
    const double kk = static_cast<double>(k);
    state.weights[k] = static_cast<float>(std::exp(kk * kk / denominator) * static_cast<double>(blend_ratio));
  }
  state.past_i_plane = aligned_image<float>(width, height, 0.0f);
  state.past_q_plane = aligned_image<float>(width, height, 0.0f);
  return state;
}

}  // namespace tessera
