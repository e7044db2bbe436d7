/*
 * Smooths a float plane with a third-order recursive filter run forward and then backward along
 * each line. filter_line states the recursion once, and the lane types let it carry one, four or
 * sixteen adjacent columns through the same operations in the same order. The scalar entry filters
 * rows, transposes, filters again and transposes back, while the SSE entry transposes first so
 * that both of its passes run down columns. Both swap the context's size to match the transposed
 * plane, and size_restorer puts it back. Output and scratch planes take turns holding intermediate
 * results, so they must not overlap.
 */
#include "recursive_gaussian.h"

#include <smmintrin.h>

#include <cstddef>
#include <limits>

namespace tessera {

namespace {

// The operation set filter_line is written against, for a single column. It has no alignment
// requirement, so it serves rows, unaligned planes and widths that are not multiples of 4.
struct one_lane {
  using value = float;
  static float load(const float* p) { return *p; }
  static void store(float* p, float v) { *p = v; }
  static float splat(float c) { return c; }
  static float mul(float a, float b) { return a * b; }
  static float add(float a, float b) { return a + b; }
  // Written as x < limit so that NaN, which compares false, takes the fallback just as a sample
  // equal to the limit does.
  static float valid_or(float x, float fallback, float limit) { return x < limit ? x : fallback; }
};

// load and store require 16-byte aligned addresses, so the stride given to filter_line must be a
// multiple of 4 floats to keep later lines aligned like the first.
struct four_lanes {
  using value = __m128;
  static __m128 load(const float* p) { return _mm_load_ps(p); }
  static void store(float* p, __m128 v) { _mm_store_ps(p, v); }
  static __m128 splat(float c) { return _mm_set1_ps(c); }
  static __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
  static __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
  static __m128 valid_or(__m128 x, __m128 fallback, float limit) {
    // The compare sets all bits of a lane where x is below the limit; the blend takes x there and
    // the fallback elsewhere. NaN compares false, which matches one_lane::valid_or.
    return _mm_blendv_ps(fallback, x, _mm_cmplt_ps(x, _mm_set1_ps(limit)));
  }
};

// Sixteen adjacent columns in four registers: four recursions side by side,
// so that the latency of each step is hidden behind the other three.
struct sixteen_lanes {
  struct value {
    __m128 v[4];
  };
  // Builds a value from f called with the register index. Register j covers columns 4j to 4j + 3,
  // so register 2 loads from p + 8.
  template <class F>
  static value each(F f) {
    return {f(0), f(1), f(2), f(3)};
  }
  static value load(const float* p) {
    return each([p](int j) { return _mm_load_ps(p + 4 * j); });
  }
  static void store(float* p, const value& x) {
    for (int j = 0; j < 4; ++j) _mm_store_ps(p + 4 * j, x.v[j]);
  }
  static value splat(float c) {
    return each([c](int) { return _mm_set1_ps(c); });
  }
  static value mul(const value& a, const value& b) {
    return each([&](int j) { return four_lanes::mul(a.v[j], b.v[j]); });
  }
  static value add(const value& a, const value& b) {
    return each([&](int j) { return four_lanes::add(a.v[j], b.v[j]); });
  }
  static value valid_or(const value& x, const value& fallback, float limit) {
    return each([&](int j) { return four_lanes::valid_or(x.v[j], fallback.v[j], limit); });
  }
};

// One line of `length` samples `stride` floats apart: the causal pass into
// forward, then the anti-causal pass into out, with the terms of each step
// added left to right as the recursion is written.
template <class L>
void filter_line(std::int64_t length, std::int64_t stride, const float* in, float* forward, float* out,
                 const float coefficients[4], float invalid_value) {
  using V = typename L::value;
  const V B = L::splat(coefficients[0]);
  const V b1 = L::splat(coefficients[1]);
  const V b2 = L::splat(coefficients[2]);
  const V b3 = L::splat(coefficients[3]);
  // Float addition is not associative, so the grouping is fixed as ((a + b) + c) + d. The order of
  // the arguments is part of the result: swapping terms in one of the calls can change the last
  // bits.
  const auto sum4 = [](V a, V b, V c, V d) { return L::add(L::add(L::add(a, b), c), d); };
  const auto at = [stride](auto* base, std::int64_t i) { return base + i * stride; };

  // The line is taken to have held its first sample forever before it starts, so s feeds all four
  // terms. An invalid first sample has no earlier result to fall back on and counts as 0.
  const V s = L::valid_or(L::load(at(in, 0)), L::splat(0.0f), invalid_value);
  V f0 = sum4(L::mul(s, b1), L::mul(s, B), L::mul(s, b2), L::mul(s, b3));
  L::store(at(forward, 0), f0);
  V f1 = f0;
  V f2 = f0;
  // Positions 1 and 2 are written out because f0 still stands in for the results that would lie
  // before the line.
  if (length > 1) {
    const V y = L::valid_or(L::load(at(in, 1)), f0, invalid_value);
    f1 = sum4(L::mul(y, B), L::mul(f0, b1), L::mul(f0, b2), L::mul(f0, b3));
    L::store(at(forward, 1), f1);
  }
  if (length > 2) {
    const V y = L::valid_or(L::load(at(in, 2)), f1, invalid_value);
    f2 = sum4(L::mul(f1, b1), L::mul(y, B), L::mul(f0, b2), L::mul(f0, b3));
    L::store(at(forward, 2), f2);
  }
  // On entry f2, f1 and f0 hold the results at i - 1, i - 2 and i - 3; the shift at the end of the
  // body keeps that true for the next sample.
  for (std::int64_t i = 3; i < length; ++i) {
    const V y = L::valid_or(L::load(at(in, i)), f2, invalid_value);
    const V f = sum4(L::mul(f2, b1), L::mul(y, B), L::mul(f1, b2), L::mul(f0, b3));
    L::store(at(forward, i), f);
    f0 = f1;
    f1 = f2;
    f2 = f;
  }

  // The backward pass reads the causal results only, and starts with the last one as its whole
  // history. The length must be at least 1, which the callers ensure by skipping empty planes.
  const std::int64_t last = length - 1;
  const V e = L::load(at(forward, last));
  V o1 = sum4(L::mul(e, b1), L::mul(e, B), L::mul(e, b2), L::mul(e, b3));
  L::store(at(out, last), o1);
  V o2 = o1;
  V o3 = o1;
  if (length > 1) {
    const V o = sum4(L::mul(B, L::load(at(forward, last - 1))), L::mul(b1, o1), L::mul(b2, o1), L::mul(b3, o1));
    L::store(at(out, last - 1), o);
    o2 = o1;
    o1 = o;
  }
  if (length > 2) {
    // o3 still equals o2 here, so passing o2 twice supplies both of the older terms.
    const V o = sum4(L::mul(B, L::load(at(forward, last - 2))), L::mul(b1, o1), L::mul(b2, o2), L::mul(b3, o2));
    L::store(at(out, last - 2), o);
    o3 = o2;
    o2 = o1;
    o1 = o;
  }
  // Stops at 1 because position 0 adds its b1 term first and is computed separately. With length
  // 6, positions 5, 4 and 3 are done above, 2 and 1 here, and 0 below.
  for (std::int64_t i = last - 3; i >= 1; --i) {
    const V o = sum4(L::mul(B, L::load(at(forward, i))), L::mul(b1, o1), L::mul(b2, o2), L::mul(b3, o3));
    L::store(at(out, i), o);
    o3 = o2;
    o2 = o1;
    o1 = o;
  }
  // For lengths up to 3 the steps above have already written position 0.
  if (length >= 4)
    L::store(at(out, 0), sum4(L::mul(b1, o1), L::mul(B, L::load(at(forward, 0))), L::mul(b2, o2), L::mul(b3, o3)));
}

bool aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

// The context's size when it describes a plane the entries can take.
bool usable_size(tsfilter_context_t context, std::int64_t& width, std::int64_t& height) {
  // Both sizes are held in 64 bits, so the product of two large dimensions cannot wrap before it
  // is compared with the limit.
  width = tsfilter_context_get_width(context);
  height = tsfilter_context_get_height(context);
  return width >= 0 && height >= 0 && width * height <= std::numeric_limits<std::int32_t>::max();
}

// Restores the context's size however the entry leaves.
class size_restorer {
 public:
  // Captures the size at construction, so it has to be created before the first
  // tsfilter_context_set_size of an entry.
  explicit size_restorer(tsfilter_context_t context)
      : context_(context), width_(tsfilter_context_get_width(context)), height_(tsfilter_context_get_height(context)) {}
  ~size_restorer() { tsfilter_context_set_size(context_, width_, height_); }
  size_restorer(const size_restorer&) = delete;
  size_restorer& operator=(const size_restorer&) = delete;

 private:
  tsfilter_context_t context_;
  std::int32_t width_;
  std::int32_t height_;
};

}  // namespace

// The line's length is the context's current width, so after a transpose the swapped size must be
// set before this is called.
std::int32_t recursive_gaussian_row(tsfilter_context_t context, const float* in, const float coefficients[4],
                                    float* forward, float* out, float invalid_value) {
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (context == nullptr || in == nullptr || coefficients == nullptr || forward == nullptr || out == nullptr ||
      !usable_size(context, width, height))
    return TSFILTER_INVALID_PARAMETER;
  if (width > 0) filter_line<one_lane>(width, 1, in, forward, out, coefficients, invalid_value);
  return TSFILTER_SUCCESS;
}

std::int32_t recursive_gaussian_columns_sse(tsfilter_context_t context, const float* in,
                                            const float coefficients[4], float* forward, float* out,
                                            float invalid_value) {
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (context == nullptr || in == nullptr || coefficients == nullptr || forward == nullptr || out == nullptr ||
      !usable_size(context, width, height))
    return TSFILTER_INVALID_PARAMETER;
  if (width == 0 || height == 0) return TSFILTER_SUCCESS;
  // The stride is the width, so a width that is a multiple of 4 keeps each row as aligned as the
  // first one.
  if (width % 4 == 0 && aligned16(in) && aligned16(forward) && aligned16(out)) {
    std::int64_t x = 0;
    // A width of 24 takes columns 0 to 15 here, then 16 to 19 and 20 to 23 in the next loop.
    for (; x + 16 <= width; x += 16)
      filter_line<sixteen_lanes>(height, width, in + x, forward + x, out + x, coefficients, invalid_value);
    for (; x < width; x += 4)
      filter_line<four_lanes>(height, width, in + x, forward + x, out + x, coefficients, invalid_value);
  } else {
    for (std::int64_t x = 0; x < width; ++x)
      filter_line<one_lane>(height, width, in + x, forward + x, out + x, coefficients, invalid_value);
  }
  return TSFILTER_SUCCESS;
}

std::int32_t recursive_gaussian_scalar(tsfilter_context_t context, const float* in, float sigma, float* work,
                                       float* out, float invalid_value) {
  std::int64_t w = 0;
  std::int64_t h = 0;
  if (context == nullptr || in == nullptr || work == nullptr || out == nullptr || !usable_size(context, w, h))
    return TSFILTER_INVALID_PARAMETER;
  if (w == 0 || h == 0) return TSFILTER_SUCCESS;
  const size_restorer restore(context);
  float coefficients[4];
  tsfilter_recursive_gaussian_coefficients(sigma, coefficients);
  // Each row uses the first row of out as scratch for its causal pass. That is enough, because the
  // anti-causal pass has consumed it before the next row begins.
  for (std::int64_t r = 0; r < h; ++r)
    recursive_gaussian_row(context, in + r * w, coefficients, out, work + r * w, invalid_value);
  tsfilter_transpose(context, work, out);
  // The transposed plane in out is h wide and w high, so the calls below filter lines of h
  // samples, which are the original columns.
  tsfilter_context_set_size(context, static_cast<std::int32_t>(h), static_cast<std::int32_t>(w));
  // A one-column plane has no second line of scratch: its causal pass runs
  // in place, which the recursion allows (each sample is read before its
  // result is written).
  recursive_gaussian_row(context, out, coefficients, w >= 2 ? work + h : out, work, invalid_value);
  for (std::int64_t i = 1; i < w; ++i)
    recursive_gaussian_row(context, out + i * h, coefficients, out, work + i * h, invalid_value);
  // Runs while the size is still swapped, which turns the h by w plane back into w by h.
  tsfilter_transpose(context, work, out);
  return TSFILTER_SUCCESS;
}

std::int32_t recursive_gaussian_sse(tsfilter_context_t context, const float* in, float sigma, float* work1,
                                    float* work2, float* out, float invalid_value) {
  std::int64_t w = 0;
  std::int64_t h = 0;
  if (context == nullptr || in == nullptr || work1 == nullptr || work2 == nullptr || out == nullptr ||
      !usable_size(context, w, h))
    return TSFILTER_INVALID_PARAMETER;
  // The height must be a multiple of 4 too, since it becomes the width of the transposed plane.
  if (w % 4 != 0 || h % 4 != 0 || !aligned16(in) || !aligned16(work1) || !aligned16(work2) || !aligned16(out))
    return recursive_gaussian_scalar(context, in, sigma, work1, out, invalid_value);
  if (w == 0 || h == 0) return TSFILTER_SUCCESS;
  const size_restorer restore(context);
  float coefficients[4];
  tsfilter_recursive_gaussian_coefficients(sigma, coefficients);
  tsfilter_transpose(context, in, work1);
  tsfilter_context_set_size(context, static_cast<std::int32_t>(h), static_cast<std::int32_t>(w));
  // Columns of the transposed plane are the original rows. out is only scratch here, and is
  // overwritten by the last pass.
  recursive_gaussian_columns_sse(context, work1, coefficients, out, work2, invalid_value);
  tsfilter_transpose(context, work2, work1);
  // work1 is back in the original orientation, so the size must follow before the columns are
  // filtered.
  tsfilter_context_set_size(context, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
  recursive_gaussian_columns_sse(context, work1, coefficients, work2, out, invalid_value);
  return TSFILTER_SUCCESS;
}

}  // namespace tessera
