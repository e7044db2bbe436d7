#pragma once

// Per-pixel rules of phasekit in portable C++. The portable kernels loop over
// them and the SSE kernels use them for their tails, so both forms share one
// definition of each rule. The SSE kernels repeat the same single-precision
// operations in the same order (rules: include/phasekit.h).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "phase_arctangent.h"
#include "phasekit.h"

namespace tessera::phasekit {

// Valid phases are 0..32767, so one comparison with this value separates them from the codes.
constexpr std::uint16_t phase_turn = 32768;
constexpr std::uint16_t phase_mask = 0x7FFF;
// Reserved as a marker: 16-bit samples differ by at most 4094, and 24-bit differences are clamped
// to 32766, so no valid pixel produces it.
constexpr std::int16_t iq_saturated = 32767;
constexpr std::int16_t iq_limit = 32766;
// Less category_shift, this range becomes 32003..32767, which fits int16 and lies above
// depth_limit.
constexpr std::uint16_t first_category_phase = 32771;
constexpr std::uint16_t last_category_phase = 33535;
constexpr std::uint16_t category_shift = 768;
constexpr std::int32_t depth_limit = 32000;

// 32768 / (2 pi).
constexpr float phase_per_radian = 5215.189f;
constexpr float phase_unit = 0x1p-15f;  // one phase unit as a fraction of a turn

// memcpy allows any alignment; the bytes are taken in the processor's own order.
inline std::uint16_t load_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::int32_t sign_extend_12(std::uint16_t word) {
  // Moves bit 11 into the sign bit, then shifts back arithmetically, dropping the top four bits:
  // 0x0FFF gives -1 and 0x0800 gives -2048.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(word << 4)) >> 4;
}

inline void quad16_pixel(const std::uint8_t* const c[4], std::size_t k, std::int16_t& i, std::int16_t& q) {
  std::int32_t s[4];
  bool saturated = false;
  for (int j = 0; j < 4; ++j) {
    s[j] = sign_extend_12(load_u16(c[j] + 2 * k));
    // One sample at the lowest 12-bit value marks the whole pixel, since both differences are then
    // written as the marker.
    saturated |= s[j] == -2048;
  }
  if (saturated) {
    i = q = iq_saturated;
    return;
  }
  i = static_cast<std::int16_t>(s[0] - s[2]);
  q = static_cast<std::int16_t>(s[1] - s[3]);
}

// Shift and saturation threshold of the 24-bit conversion, for bits in 1..24.
struct quad24_rule {
  int shift;
  std::int32_t threshold;  // a raw value at or above it is saturated
};

// The margin counts units after the shift. With 16 bits and margin 10, the shift is 8 and the
// threshold 16777215 - 2560 = 16774655. The 64-bit type is needed because 32767 << 23 exceeds 32
// bits. A threshold floored at 0 makes every sample saturated.
inline quad24_rule make_quad24_rule(int bits, std::int16_t margin) {
  const int shift = 24 - bits;
  const std::int64_t m = std::max<std::int64_t>(margin, 0);
  const std::int64_t threshold = (std::int64_t{1} << 24) - 1 - (m << shift);
  return {shift, static_cast<std::int32_t>(std::max<std::int64_t>(threshold, 0))};
}

inline std::int16_t clamp_iq(std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32766, 32766)); }

inline void quad24_pixel(const std::uint8_t* const c[4], std::size_t k, const quad24_rule& rule, std::int16_t& i,
                         std::int16_t& q) {
  std::int32_t s[4];
  bool saturated = false;
  for (int j = 0; j < 4; ++j) {
    const auto raw = static_cast<std::int32_t>(load_u32(c[j] + 4 * k) & 0xFFFFFFu);
    // Compared before the shift, while the low bits still count.
    saturated |= raw >= rule.threshold;
    s[j] = raw >> rule.shift;
  }
  if (saturated) {
    i = q = iq_saturated;
    return;
  }
  i = clamp_iq(s[0] - s[2]);
  q = clamp_iq(s[1] - s[3]);
}

// Phase of a valid pixel from |I|, |Q| and the signs.
inline std::uint16_t atan_phase(std::int32_t i, std::int32_t q, std::int32_t ai, std::int32_t aq) {
  const float lo = static_cast<float>(std::min(ai, aq));
  const float hi = static_cast<float>(std::max(ai, aq));
  const float r = hi > 0.0f ? lo / hi : 0.0f;
  const float a = unfold_phase(arctangent_of_ratio(r), aq > ai, i < 0, q < 0);
  // Adding 0.5 before truncation rounds to nearest, and the mask turns a result of 32768, a full
  // turn, into 0.
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(a * phase_per_radian + 0.5f) & phase_mask);
}

inline void iq_pixel(std::int16_t i, std::int16_t q, std::int16_t threshold, std::uint16_t& phase,
                     std::uint16_t& confidence) {
  if (i == iq_saturated) {
    phase = PHASEKIT_PHASE_SATURATED;
    confidence = 0;
    return;
  }
  const std::int32_t ai = std::abs(static_cast<std::int32_t>(i));
  const std::int32_t aq = std::abs(static_cast<std::int32_t>(q));
  // The confidence is |I| + |Q|, capped at 32767: I = 300 and Q = -400 give 700. A pixel equal to
  // the threshold is invalid; a negative threshold even lets I = Q = 0 through.
  const std::int32_t c = std::min(ai + aq, 32767);
  if (c <= threshold) {
    phase = PHASEKIT_PHASE_INVALID;
    confidence = 0;
    return;
  }
  confidence = static_cast<std::uint16_t>(c);
  phase = atan_phase(i, q, ai, aq);
}

inline std::uint16_t reduce_offset(std::int32_t offset) {
  // The C++ remainder keeps the sign of the dividend, hence the second step: -1 gives 32767 and
  // 40000 gives 7232.
  return static_cast<std::uint16_t>(((offset % 32768) + 32768) % 32768);
}

inline std::uint16_t offset_pixel(std::uint16_t p, std::uint16_t reduced_offset) {
  return p >= phase_turn ? p : static_cast<std::uint16_t>((p + reduced_offset) & phase_mask);
}

inline std::uint16_t gradient_pixel(std::uint16_t p, std::int16_t map) {
  // The mask also wraps negative differences: phase 10 less 20 gives 32758.
  return p >= phase_turn ? p : static_cast<std::uint16_t>((p - map) & phase_mask);
}

inline std::uint16_t cyclic_pixel(std::uint16_t p, const std::int16_t* table) {
  // The code test must come first, as it keeps the index below 32768.
  return p >= phase_turn ? p : static_cast<std::uint16_t>((p + table[p]) & phase_mask);
}

// Clamps the way SSE min/max do: a NaN in `v` gives the bound.
inline float clamp_like_sse(float v, float bound) {
  v = v < bound ? v : bound;
  return v > -bound ? v : -bound;
}

// Rounds to nearest, ties to even, as the SSE conversion does.
inline std::int32_t round_even(float v) { return static_cast<std::int32_t>(std::lrint(v)); }

// The per-call constants of the parallax correction.
struct parallax_rule {
  float bx, by, bz;
  float bb;  // |b|^2
  float bn;  // |b|
  float metres_per_phase;
  float phase_per_metre;
  bool active;
};

inline parallax_rule make_parallax_rule(const phasekit_parallax_t& r) {
  parallax_rule rule{};
  rule.bx = r.b_x;
  rule.by = r.b_y;
  rule.bz = r.b_z;
  rule.bb = r.b_x * r.b_x + r.b_y * r.b_y + r.b_z * r.b_z;
  rule.bn = std::sqrt(rule.bb);
  rule.metres_per_phase = r.range_m * phase_unit;
  rule.phase_per_metre = r.phase_per_metre;
  // The first test keeps a zero offset inactive even when epsilon is zero or negative.
  rule.active = rule.bn > 0.0f && rule.bn >= r.epsilon;
  return rule;
}

inline std::uint16_t parallax_pixel(std::uint16_t p, const parallax_rule& rule, std::int16_t ix, std::int16_t iy,
                                    std::int16_t iz) {
  if (p >= phase_turn || !rule.active) return p;
  const float fx = ix, fy = iy, fz = iz;
  const float len2 = fx * fx + fy * fy + fz * fz;
  // Written as a negation so that NaN also returns the phase unchanged; a zero field vector has no
  // direction to normalise.
  if (!(len2 > 0.0f)) return p;
  // Length of the offset along the pixel's ray.
  const float ub = (fx * rule.bx + fy * rule.by + fz * rule.bz) / std::sqrt(len2);
  const float m = static_cast<float>(p) * rule.metres_per_phase;
  // With m at least |b|, the divisor below is at least about 2m, so it stays positive.
  if (!(m >= rule.bn)) return p;
  const float four_m = 4.0f * m;
  // Solves r + |r u - b| = 2m for r, the distance along unit ray u when the light path out and
  // back differ by the offset. With m = 1 and b 0.1 along the ray, r = 3.99 / 3.8 = 1.05, and 1.05
  // + 0.95 = 2.
  const float r = (four_m * m - rule.bb) / (four_m - 2.0f * ub);
  const float delta = clamp_like_sse((r - m) * rule.phase_per_metre, 32768.0f);
  return static_cast<std::uint16_t>((p + round_even(delta)) & phase_mask);
}

inline std::int16_t depth_code_int16(std::uint16_t p) {
  if (p == PHASEKIT_PHASE_SATURATED) return PHASEKIT_DEPTH_SATURATED;
  if (p >= first_category_phase && p <= last_category_phase) return static_cast<std::int16_t>(p - category_shift);
  return PHASEKIT_DEPTH_INVALID;
}

inline float depth_code_float(std::uint16_t p) {
  if (p == PHASEKIT_PHASE_SATURATED) return -2.0f;
  if (p >= first_category_phase && p <= last_category_phase) return -static_cast<float>(p - phase_turn);
  // Code 32771 gives -3, so these stay apart from -1 and -2.
  return -1.0f;
}

inline std::int16_t scale_int16(std::uint16_t p, std::int16_t f) {
  // Adding half of 32768 rounds to nearest: phase 16384 with field 4000 gives 2000. For phases
  // below 32768 the product fits 32 bits. The clamp keeps measured depths out of the code range
  // that starts at 32003.
  const std::int32_t v = (static_cast<std::int32_t>(p) * f + 16384) >> 15;
  return static_cast<std::int16_t>(std::clamp(v, -depth_limit, depth_limit));
}

inline std::int16_t depth_int16_pixel(std::uint16_t p, std::int16_t f) {
  return p >= phase_turn ? depth_code_int16(p) : scale_int16(p, f);
}

inline float depth_float_pixel(std::uint16_t p, float f) {
  return p >= phase_turn ? depth_code_float(p) : static_cast<float>(p) * f;
}

// x, y, z of one pixel from three field planes into three vertex planes.
template <typename T, typename Depth, typename Scale>
inline void vertex_pixel(std::uint16_t p, const T* field, T* vertices, std::size_t n, std::size_t k, Depth depth,
                         Scale scale) {
  // A code has no position, so x and y become 0 and only z carries the reason.
  if (p >= phase_turn) {
    vertices[k] = 0;
    vertices[n + k] = 0;
  } else {
    vertices[k] = scale(p, field[k]);
    vertices[n + k] = scale(p, field[n + k]);
  }
  vertices[2 * n + k] = depth(p, field[2 * n + k]);
}

inline void vertex_int16_pixel(std::uint16_t p, const std::int16_t* field, std::int16_t* vertices, std::size_t n,
                               std::size_t k) {
  vertex_pixel(p, field, vertices, n, k, depth_int16_pixel, scale_int16);
}

inline void vertex_float_pixel(std::uint16_t p, const float* field, float* vertices, std::size_t n, std::size_t k) {
  vertex_pixel(p, field, vertices, n, k, depth_float_pixel,
               [](std::uint16_t v, float f) { return static_cast<float>(v) * f; });
}

// Sine and cosine of 2 pi x, x in turns, in single precision without libm:
// reduction to the nearest quarter turn, then Taylor polynomials on
// [-pi/4, pi/4]. The SSE form repeats these operations lane by lane.
constexpr float sin_c3 = -1.0f / 6.0f, sin_c5 = 1.0f / 120.0f, sin_c7 = -1.0f / 5040.0f,
                sin_c9 = 1.0f / 362880.0f;
constexpr float cos_c2 = -0.5f, cos_c4 = 1.0f / 24.0f, cos_c6 = -1.0f / 720.0f, cos_c8 = 1.0f / 40320.0f;

inline void sincos_turns(float x, float& s, float& c) {
  const float f = x - std::floor(x);
  // Ranges over 0..4; the mask in the switch folds 4 onto 0. For x = 0.3 the quadrant is 1 and the
  // angle left is 0.314, so the sine is cos(0.314) = 0.951.
  const float quadrant = std::floor(f * 4.0f + 0.5f);
  const float a = (f - quadrant * 0.25f) * two_pi;
  const float a2 = a * a;
  const float sp = a + (a * a2) * (sin_c3 + a2 * (sin_c5 + a2 * (sin_c7 + a2 * sin_c9)));
  const float cp = 1.0f + a2 * (cos_c2 + a2 * (cos_c4 + a2 * (cos_c6 + a2 * cos_c8)));
  switch (static_cast<int>(quadrant) & 3) {
    case 0: s = sp; c = cp; break;
    case 1: s = cp; c = -sp; break;
    case 2: s = -sp; c = -cp; break;
    default: s = -cp; c = sp; break;
  }
}

// e(t) of the 12-harmonic model at phase t (phase units).
inline float cyclic_error(const float* coefficients, float t) {
  const float turns = t * phase_unit;
  float e = 0.0f;
  for (int h = 1; h <= 12; ++h) {
    float s, c;
    sincos_turns(static_cast<float>(h) * turns, s, c);
    // Coefficients come in cosine and sine pairs: 0 and 1 for harmonic 1, up to 22 and 23 for
    // harmonic 12.
    e = e + coefficients[2 * (h - 1)] * c;
    e = e + coefficients[2 * (h - 1) + 1] * s;
  }
  return e;
}

constexpr float table_limit = 32767.0f;
constexpr float indirect_step = 0.01f;
constexpr int indirect_max_steps = 16;

inline std::int16_t direct_entry(const float* coefficients, std::uint16_t p) {
  return static_cast<std::int16_t>(
      round_even(clamp_like_sse(-cyclic_error(coefficients, static_cast<float>(p)), table_limit)));
}

inline std::int16_t indirect_entry(const float* coefficients, std::uint16_t p) {
  const float measured = static_cast<float>(p);
  float t = measured;
  for (int step = 0; step < indirect_max_steps; ++step) {
    // Iterates t = measured - e(t), so the error is taken at the corrected phase. A constant error
    // of 5 settles on the second step and gives the entry -5. If 16 steps do not settle, the last
    // value is used.
    const float next = measured - cyclic_error(coefficients, t);
    const bool done = std::fabs(next - t) < indirect_step;
    t = next;
    if (done) break;
  }
  return static_cast<std::int16_t>(round_even(clamp_like_sse(t - measured, table_limit)));
}

}  // namespace tessera::phasekit
