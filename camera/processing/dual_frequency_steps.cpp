/*
 * Runs the per-pixel steps of a two-frequency depth pipeline: squared amplitudes, accumulated
 * confidence, dealiasing of two wrapped depths into one phase, phase to depth, and labelling of
 * invalid pixels. In the steps that take a form, a vector kernel handles a leading block and
 * answers how many pixels it did, and the scalar loop carries on from that index. Both must agree,
 * so a change to the scalar arithmetic or its order has to be made in the lane templates too.
 * Dealiasing first reduces the configuration to a dealias_setup, then uses those constants for
 * each pixel.
 */
#include "processing/dual_frequency_steps.h"

#include <smmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "depth_codes.h"
#include "processing/dual_frequency_kernels.h"
#include "processing/processing_steps.h"
#include "tq/cpu.h"
#include "tq/race_annotations.h"
#include "ts_filter.h"

namespace tessera {

namespace {

constexpr std::uint16_t confidence_limit = 32767;
constexpr std::uint16_t first_frequency_saturated = 0xFFFF;
constexpr std::int16_t saturated_sample = 32767;
// Depth codes become phase codes 768 higher (32001 -> 32769).
constexpr std::uint16_t depth_to_phase_code = 768;

bool positive_finite(float value) { return std::isfinite(value) && value > 0.0f; }

// A turn count as the pipeline holds it: a positive signed 16-bit value.
bool turn_count(float turns, std::int32_t& count) {
  // The finite test also refuses NaN, and the upper bound keeps the cast below in range. `count`
  // is untouched on failure.
  if (!std::isfinite(turns) || turns < 1.0f || turns > static_cast<float>(std::numeric_limits<std::int16_t>::max())) {
    return false;
  }
  // The cast truncates, so callers that want the nearest count add 0.5 first: 2.97 arrives as 3.47
  // and becomes 3.
  count = static_cast<std::int32_t>(turns);
  return true;
}

// `begin` is where the vector loop stopped, or 0 when this loop does the whole plane.
void squared_amplitudes_portable(const std::int16_t* i, const std::int16_t* q, float* out, std::uint64_t begin,
                                 std::uint64_t count) {
  for (std::uint64_t k = begin; k < count; ++k) {
    const float fi = static_cast<float>(i[k]);
    const float fq = static_cast<float>(q[k]);
    out[k] = fq * fq + fi * fi;
  }
}

[[gnu::always_inline]] inline bool aligned16(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer) % 16 == 0; }

// Four lanes of Q x Q + I x I from sign-extended samples.
[[gnu::always_inline]] inline __m128 squared_lanes(__m128i i, __m128i q) {
  // The widening reads only the low four samples of its argument, so the caller shifts the upper
  // four down for the second half.
  const __m128 fi = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(i));
  const __m128 fq = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(q));
  return _mm_add_ps(_mm_mul_ps(fq, fq), _mm_mul_ps(fi, fi));
}

// Eight pixels a step; returns the index where the portable tail starts. It
// tells a thread checker its plane ranges once per call
// (tq/race_annotations.h).
TQ_RANGES_ANNOUNCED std::uint64_t squared_amplitudes_sse(const std::int16_t* i, const std::int16_t* q, float* out,
                                                         std::uint64_t count) {
  // Aligned loads and streaming stores need 16-byte planes; others take the
  // portable loop whole.
  if (!aligned16(i) || !aligned16(q) || !aligned16(out)) return 0;
  // A count of 21 gives 16 here and leaves five pixels to the portable tail.
  const std::uint64_t done = count - count % 8;
  tq::race_annotations::reads(i, done * sizeof *i);
  tq::race_annotations::reads(q, done * sizeof *q);
  tq::race_annotations::writes(out, done * sizeof *out);
  std::uint64_t k = 0;
  for (; k < done; k += 8) {
    const __m128i vi = _mm_load_si128(reinterpret_cast<const __m128i*>(i + k));
    const __m128i vq = _mm_load_si128(reinterpret_cast<const __m128i*>(q + k));
    // Streaming stores fault on an address that is not a multiple of 16. The check on `out` covers
    // both stores, as four floats further on is again 16 bytes.
    _mm_stream_ps(out + k, squared_lanes(vi, vq));
    _mm_stream_ps(out + k + 4, squared_lanes(_mm_srli_si128(vi, 8), _mm_srli_si128(vq, 8)));
  }
  // Streaming stores are weakly ordered; make them visible before anyone
  // reads the plane.
  _mm_sfence();
  return k;
}

// The processor is asked once; the static local keeps the answer and its initialisation is
// thread-safe.
squared_amplitude_form chosen_form() {
  static const squared_amplitude_form form =
      tq::cpu::use_sse41() ? squared_amplitude_form::sse : squared_amplitude_form::portable;
  return form;
}

// Derives the constants shared by all pixels of a call. On false `setup` may be partly filled and
// must not be used. dealias_turns_of has to succeed first: it proves that both ranges exist and
// that the divisors below are positive.
bool make_setup(const configuration_data_t& configuration, dealias_setup& setup) {
  dealias_turns turns;
  if (!dealias_turns_of(configuration, turns)) return false;
  setup.m = turns.m;
  setup.n = turns.n;
  setup.k = turns.k;
  const auto& parameters = configuration.processor_parameters;
  const float r0_mm = configuration.unambiguous_ranges[0] * 1000.0f;
  const float r1_mm = configuration.unambiguous_ranges[1] * 1000.0f;
  const auto m = static_cast<float>(setup.m);
  const auto n = static_cast<float>(setup.n);
  setup.forced = parameters.dealias_index_dual_forced_enable;
  // The window for the scaled difference t of the two depths. With m = 3 and n = 2 it runs from
  // -1.5 up to but excluding 2.5, so t rounds to a whole number from -1 to 2.
  setup.lower = 0.5f - n;
  setup.upper = m - 0.5f;
  setup.a = m / r1_mm;
  if (setup.forced) {
    const auto& frequencies = configuration.modulation_frequencies;
    const float ratio = frequencies.size() == 2 ? frequencies[1] / frequencies[0] : 0.0f;
    // The ratio of the high to the low frequency sets the scale; without a
    // usable one there is no phase to give.
    if (!positive_finite(ratio)) return false;
    // In forced mode n was rounded up, so m x n would give the wrong scale: for a ratio of 2.5
    // with m = 1 and n = 3 the divisor must be 2.5.
    setup.g = 32768.0f / ratio;
  } else {
    setup.g = 32768.0f / static_cast<float>(setup.m * setup.n);
  }
  // What the low-frequency range leaves for the last high-frequency turn: ranges of 7500 and 3000
  // with n = 3 give 1500. dealias_pixel compares d1 with it in forced mode.
  setup.l = r0_mm - n * r1_mm + r1_mm;
  setup.range_mm = configuration.effective_unambiguous_range * 1000.0f;
  // Depth per phase step, as 32768 steps span the effective range; `v_inv` takes a depth back to
  // phase.
  setup.u = setup.range_mm * 0x1p-15f;
  setup.v_inv = 1.0f / setup.u;
  setup.w2 = (m / n) * (m / n);
  setup.cancel_mode = parameters.dealias_index_dual_mixed_cancel_mode;
  setup.cancel_offset = parameters.dealias_index_dual_mixed_invalid_th_offset;
  setup.cancel_ratio = parameters.dealias_index_dual_mixed_invalid_th_ratio;
  setup.diff_low_limit = parameters.dealias_index_dual_mixed_diff_low_limit;
  setup.diff_high_limit = parameters.dealias_index_dual_mixed_diff_high_limit;
  setup.blend_high_ratio = parameters.dealias_index_dual_mixed_blend_high_ratio;
  setup.blend_low_ratio = parameters.dealias_index_dual_mixed_blend_low_ratio;
  return true;
}

// With one low-frequency turn, the dealiased depth is kept, blended with or
// replaced by the low-frequency depth d0 by how far the two lie apart; false
// when the pixel is cancelled.
bool mixed_cancellation(const dealias_setup& setup, float d0, float c, float& v) {
  const float offset = setup.cancel_offset;
  float threshold = setup.range_mm;
  // At or below the offset the threshold stays the whole range. Above it, the tolerance shrinks as
  // confidence grows; the floor of 0.1 bounds the quotient just above the offset.
  if (offset < c) {
    const float q = setup.cancel_ratio / std::sqrt(std::max(0.1f, c - offset));
    // The low limit is tested first and so wins even if it exceeds the high limit; std::clamp
    // would not allow that order.
    threshold = setup.diff_low_limit > q ? setup.diff_low_limit : std::min(setup.diff_high_limit, q);
  }
  const float depth = v * setup.u;
  const float diff = std::fabs(depth - d0);
  switch (setup.cancel_mode) {
    case 0:
      return !(diff >= threshold);
    case 1: {
      float high = threshold;
      float low = threshold;
      // Without this scaling high equals low, so the blend branch cannot be entered and its
      // division by high - low never sees zero.
      if (offset < c) {
        high = threshold * setup.blend_high_ratio;
        low = threshold * setup.blend_low_ratio;
      }
      if (diff >= high) {
        v = d0 * setup.v_inv;
      } else if (high > diff && diff > low) {
        // The share of d0 grows linearly between the limits: with low 100, high 300 and a
        // difference of 200 it is 0.5. At or below low, v stays as it was.
        const float s = (diff - low) / (high - low);
        v = ((1.0f - s) * depth + s * d0) * setup.v_inv;
      }
      return true;
    }
    default:
      return true;
  }
}

// Finds how many whole turns of the first frequency to add to d0, then corrects the result by the
// weighted disagreement between the two depths. Depth codes must be filtered out before the call,
// since d0 and d1 are taken as plain distances.
std::uint16_t dealias_pixel(const dealias_setup& setup, std::int16_t d0, std::int16_t d1, float sq0, float sq1,
                            std::int16_t c1) {
  float t = static_cast<float>(d1 - d0) * setup.a;
  // In forced mode the last high-frequency turn is only partly inside the range. When d1 reaches
  // `l`, that turn would lie beyond it, so the window loses one turn: for n = 3 the bound goes
  // from -2.5 to -1.5.
  const float lower =
      setup.forced && !(setup.l > static_cast<float>(d1)) ? 1.5f - static_cast<float>(setup.n) : setup.lower;
  if (!(t >= lower && setup.upper > t)) return phase_invalid;
  while (t < 0.0f) t += static_cast<float>(setup.m);
  // A t of -0.3 with m = 3 becomes 2.7 and j = 3; the remainder below folds this to turn 0, while
  // the residual t - j stays -0.3.
  const auto j = static_cast<std::int16_t>(static_cast<std::int32_t>(t + 0.5f));
  // One low turn has index 0; skipping the remainder keeps the common
  // forced mode clear of an integer division per pixel.
  const std::int32_t r = setup.m == 1 ? 0 : (j * setup.k) % setup.m;
  float w = 1.0f;
  if (setup.m != 1) {
    const float denominator = setup.w2 * sq0 + sq1;
    // No signal at either frequency: there is nothing to weigh the residual by.
    if (!(denominator != 0.0f)) return phase_invalid;
    // The second frequency's share of the residual: 0 when it has no signal, 1 when the first has
    // none.
    w = sq1 / denominator;
  }
  // Take ranges of 2000 and 3000, so m = 3, n = 2, k = 2, a = 0.001 and g = 5461.33. Depths 500
  // and 2500 give t = 2, j = 2 and r = 4 % 3 = 1, so v = (2 + 0.5 + 0) x 5461.33 = 13653.3. That
  // is 2500 out of 6000.
  float v =
      (static_cast<float>(r * setup.n) + static_cast<float>(d0) * setup.a + (t - static_cast<float>(j)) * w) * setup.g;
  if (setup.m == 1 && !mixed_cancellation(setup, static_cast<float>(d0), static_cast<float>(c1), v)) {
    return phase_invalid;
  }
  // From 32767.5 on, rounding would give 32768, outside the valid phases and next to the phase
  // codes.
  if (!std::isfinite(v) || v < 0.0f || v >= 32767.5f) return phase_invalid;
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(v + 0.5f));
}

}  // namespace

// Adds |I| + |Q| to what the plane already holds, so `raw_confidence` must contain a starting
// value before the first call. A held 100 with samples -300 and 200 becomes 600.
void create_raw_confidence(const std::int16_t* i, const std::int16_t* q, std::uint16_t* raw_confidence,
                           std::uint64_t count, std::uint32_t frequency, tq::cpu::simd_form form) {
  std::uint64_t k = 0;
  if (form == tq::cpu::simd_form::avx2) k = create_raw_confidence_avx2(i, q, raw_confidence, count, frequency);
  if (form == tq::cpu::simd_form::sse41) k = create_raw_confidence_sse(i, q, raw_confidence, count, frequency);
  for (; k < count; ++k) {
    std::uint16_t& r = raw_confidence[k];
    if (i[k] == saturated_sample) r = first_frequency_saturated;
    // A marked or capped pixel takes no further sums. The mark is cleared only for frequency 1, so
    // that pass belongs last: afterwards a 0 looks like an ordinary sum and would be added to
    // again.
    if (r == first_frequency_saturated || r == confidence_limit) {
      if (frequency == 1 && r == first_frequency_saturated) r = 0;
      continue;
    }
    // Summed in 32 bits so that a large amplitude saturates instead of
    // wrapping round to a small confidence.
    const std::uint32_t sum = std::uint32_t{r} + static_cast<std::uint32_t>(std::abs(std::int32_t{i[k]})) +
                              static_cast<std::uint32_t>(std::abs(std::int32_t{q[k]}));
    r = static_cast<std::uint16_t>(std::min<std::uint32_t>(sum, confidence_limit));
  }
}

void create_raw_confidence(const std::int16_t* i, const std::int16_t* q, std::uint16_t* raw_confidence,
                           std::uint64_t count, std::uint32_t frequency) {
  create_raw_confidence(i, q, raw_confidence, count, frequency, chosen_pixel_loop_form());
}

void phase_to_radial_depth(const std::uint16_t* phase, std::uint16_t* depth, std::uint64_t count, float scale,
                           tq::cpu::simd_form form) {
  std::uint64_t k = 0;
  if (form == tq::cpu::simd_form::avx2) k = phase_to_radial_depth_avx2(phase, depth, count, scale);
  if (form == tq::cpu::simd_form::sse41) k = phase_to_radial_depth_sse(phase, depth, count, scale);
  for (; k < count; ++k) {
    // This test must come before the next one, because the saturated phase is itself above 32767
    // and would otherwise become plain invalid.
    if (phase[k] == phase_saturated) {
      depth[k] = depth_saturated;
    } else if (phase[k] > 32767) {
      depth[k] = depth_invalid;
    } else {
      // Adding 0.5 before truncation rounds to the nearest depth: phase 13653 at a scale of 6000 /
      // 32768 is 2499.94 and gives 2500.
      depth[k] = static_cast<std::uint16_t>(std::trunc(scale * static_cast<float>(phase[k]) + 0.5f));
    }
  }
}

void phase_to_radial_depth(const std::uint16_t* phase, std::uint16_t* depth, std::uint64_t count, float scale) {
  phase_to_radial_depth(phase, depth, count, scale, chosen_pixel_loop_form());
}

void create_calibrated_phase_saturation_map(const std::uint16_t* phase, std::uint16_t* saturation_map,
                                            std::uint64_t count, tq::cpu::simd_form form) {
  std::uint64_t k = 0;
  if (form == tq::cpu::simd_form::avx2) k = mark_saturated_phases_avx2(phase, saturation_map, count);
  if (form == tq::cpu::simd_form::sse41) k = mark_saturated_phases_sse(phase, saturation_map, count);
  for (; k < count; ++k) {
    // Other entries keep their value, so marks from several phase planes can gather in one map;
    // clearing it is up to the caller.
    if (phase[k] == phase_saturated) saturation_map[k] = phase_saturated;
  }
}

void create_calibrated_phase_saturation_map(const std::uint16_t* phase, std::uint16_t* saturation_map,
                                            std::uint64_t count) {
  create_calibrated_phase_saturation_map(phase, saturation_map, count, chosen_pixel_loop_form());
}

bool compute_squared_amplitudes(const std::int16_t* i, const std::int16_t* q, float* out, std::uint64_t count,
                                squared_amplitude_form form) {
  // The vector loop answers 0 for planes that are not 16-byte aligned, and the portable loop then
  // does every pixel.
  const std::uint64_t tail = form == squared_amplitude_form::sse ? squared_amplitudes_sse(i, q, out, count) : 0;
  squared_amplitudes_portable(i, q, out, tail, count);
  return true;
}

bool compute_squared_amplitudes(const std::int16_t* i, const std::int16_t* q, float* out, std::uint64_t count) {
  return compute_squared_amplitudes(i, q, out, count, chosen_form());
}

// Works on a local copy, so `turns` changes only on success.
bool dealias_turns_of(const configuration_data_t& configuration, dealias_turns& turns) {
  const auto& ranges = configuration.unambiguous_ranges;
  const float e = configuration.effective_unambiguous_range;
  if (ranges.size() < 2 || !positive_finite(ranges[0]) || !positive_finite(ranges[1]) || !positive_finite(e)) {
    return false;
  }
  dealias_turns found;
  // Forced mode counts a partial turn as a whole one: a quotient of 2.2 gives 3 turns, where
  // rounding to nearest gives 2.
  const float n_turns = configuration.processor_parameters.dealias_index_dual_forced_enable ? std::ceil(e / ranges[1])
                                                                                            : e / ranges[1] + 0.5f;
  if (!turn_count(e / ranges[0] + 0.5f, found.m) || !turn_count(n_turns, found.n)) return false;
  // Searches for the inverse of n modulo m, which turns a rounded difference into a turn index:
  // for m = 3 and n = 2, k = 2 as 4 % 3 = 1. Counts with a common factor, such as 4 and 2, have no
  // inverse and fail. m = 1 skips the search, since no remainder by 1 can equal 1.
  if (found.m != 1) {
    found.k = 1;
    while (found.k < 100 && (found.k * found.n) % found.m != 1) ++found.k;
    if (found.k == 100) return false;
  }
  turns = found;
  return true;
}

bool dealias_depth(const configuration_data_t& configuration, const dealias_planes& planes, std::uint64_t count,
                   tq::cpu::simd_form form) {
  dealias_setup setup;
  // A configuration that gives no setup returns here, before any output plane is written.
  if (!make_setup(configuration, setup)) return false;
  std::uint64_t k = 0;
  if (form == tq::cpu::simd_form::avx2) k = dealias_depth_avx2(setup, planes, count);
  if (form == tq::cpu::simd_form::sse41) k = dealias_depth_sse(setup, planes, count);
  for (; k < count; ++k) {
    // Written before confidence1[k] is read again for dealias_pixel, so the output plane must not
    // share storage with `confidence1`.
    planes.confidence[k] = static_cast<std::uint16_t>(
        std::min<std::uint32_t>(std::uint32_t{planes.confidence0[k]} + planes.confidence1[k], confidence_limit));
    const auto d0 = static_cast<std::int16_t>(planes.depth0[k]);
    const auto d1 = static_cast<std::int16_t>(planes.depth1[k]);
    // Codes bypass the arithmetic, and the first frequency's code wins if both have one. A
    // saturated 32002 becomes phase 32770, which phase_to_radial_depth maps back to the saturated
    // depth code.
    if (d0 >= depth_code::invalid || d1 >= depth_code::invalid) {
      const std::uint16_t code = d0 >= depth_code::invalid ? planes.depth0[k] : planes.depth1[k];
      planes.dealiased_phase[k] = static_cast<std::uint16_t>(code + depth_to_phase_code);
      if (code == depth_code::saturated) planes.confidence[k] = 0;
      continue;
    }
    planes.dealiased_phase[k] = dealias_pixel(setup, d0, d1, planes.squared_amplitude0[k], planes.squared_amplitude1[k],
                                              static_cast<std::int16_t>(planes.confidence1[k]));
  }
  return true;
}

bool dealias_depth(const configuration_data_t& configuration, const std::uint16_t* depth0, const std::uint16_t* depth1,
                   const float* squared_amplitude0, const float* squared_amplitude1, const std::uint16_t* confidence0,
                   const std::uint16_t* confidence1, std::uint16_t* dealiased_phase, std::uint16_t* confidence,
                   std::uint64_t count) {
  // Filled by position: several neighbouring planes have the same type, so a swapped pair would
  // compile unnoticed.
  const dealias_planes planes{depth0,      depth1,      squared_amplitude0, squared_amplitude1,
                              confidence0, confidence1, dealiased_phase,    confidence};
  return dealias_depth(configuration, planes, count, chosen_pixel_loop_form());
}

// Relabels invalid pixels whose confidence, scaled by squared distance, is too high at either
// frequency. Pixels with any other value in `depth` are left alone.
void highly_reflective_aliased_pixels_detection(const ts_filter& engine, image_view<std::uint16_t> depth,
                                                image_view<const std::uint16_t> depth0,
                                                image_view<const std::uint16_t> depth1,
                                                image_view<const std::uint16_t> confidence0,
                                                image_view<const std::uint16_t> confidence1) {
  const filter_preset_t& preset = engine.current_preset();
  const float ratio = engine.adaptive_max_reflectance_factor();
  const float low_limit = ratio * preset.highly_reflective_aliased_pixels_detection.max_reflectance_low;
  const float high_limit = ratio * preset.highly_reflective_aliased_pixels_detection.max_reflectance_high;
  const std::uint16_t code =
      preset.invalid_pixel_categorization.enabled ? depth_code::high_reflectance : engine.invalid_value();
  // The shortest view bounds the loop, so planes of unequal length are not overrun.
  const std::uint64_t count = std::min({depth.count, depth0.count, depth1.count, confidence0.count, confidence1.count});
  // Confidence falls with distance, so multiplying by its square makes near and far pixels
  // comparable: 500 at distance 2000 gives 500 x 4,000,000 x 1e-6 = 2000.
  const auto signal = [](std::uint16_t confidence, std::uint16_t distance) {
    const auto e = static_cast<float>(static_cast<std::int16_t>(distance));
    return static_cast<float>(static_cast<std::int16_t>(confidence)) * e * e * 1e-6f;
  };
  for (std::uint64_t k = 0; k < count; ++k) {
    if (depth.data[k] != depth_code::invalid) continue;
    if (signal(confidence0.data[k], depth0.data[k]) > low_limit ||
        signal(confidence1.data[k], depth1.data[k]) > high_limit) {
      depth.data[k] = code;
    }
  }
}

// Copies depth codes into the third plane of planar vertices, so each buffer given needs room for
// 3n values: with n = 100, pixel 5 lands at index 205. Either buffer may be null and is then
// skipped.
void invalid_pixel_categorization(const std::uint16_t* depth_copy, std::int16_t* vertices_int16, float* vertices_float,
                                  std::uint64_t n, std::int32_t float_depth_calculation,
                                  std::int32_t radial_depth_output) {
  // The float planar conversion turns negative depths back into codes.
  const bool negated = float_depth_calculation == 1 && radial_depth_output == 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    const auto v = static_cast<std::int16_t>(depth_copy[k]);
    if (v < depth_code::invalid) continue;
    // Code 32001 becomes -1 and 32002 becomes -2. The negated form goes to both buffers, not just
    // the float one.
    const std::int32_t z = negated ? 32000 - v : v;
    if (vertices_int16 != nullptr) vertices_int16[2 * n + k] = static_cast<std::int16_t>(z);
    if (vertices_float != nullptr) vertices_float[2 * n + k] = static_cast<float>(z);
  }
}

// Copies samples with negative values raised to 0 and returns the position just past the last one
// written.
std::uint16_t* copy_clamped_to_unsigned(const std::int16_t* begin, const std::int16_t* end, std::uint16_t* out) {
  // Eight values a step: the compiler leaves this loop scalar, as `out` may
  // overlap the input.
  const __m128i zero = _mm_setzero_si128();
  // Each block is loaded before it is stored, so converting in place with `out` equal to `begin`
  // works. Up to seven values remain for the scalar transform.
  for (; end - begin >= 8; begin += 8, out += 8) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_max_epi16(values, zero));
  }
  return std::transform(
      begin, end, out, [](std::int16_t value) { return static_cast<std::uint16_t>(std::max<std::int16_t>(value, 0)); });
}

}  // namespace tessera
