/*
 * Covers what the filters share: the context with its size, invalid value and SIMD form, the
 * recursive Gaussian coefficients, the transpose, the aligned float vector and the creation of
 * filter states. The SIMD form is fixed when a context is created, from the processor and two
 * environment switches, so a test sets the switches first and creates the context within their
 * scope. The size is set later and is not checked at that point; the calls and state constructors
 * that use it refuse or throw.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "filter_test_helpers.h"
#include "tq/cpu.h"

// The vector test asks the heap for an impossible block and expects the
// library's own failure, not the sanitizer's report.
#if defined(__SANITIZE_ADDRESS__)
#define TSFILTER_TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with a macro, Clang through __has_feature. That test is nested
// because a preprocessor without __has_feature could not parse it on the #elif line.
#define TSFILTER_TESTS_UNDER_ASAN 1
#endif
#endif
#ifdef TSFILTER_TESTS_UNDER_ASAN
// The sanitizer runtime looks this function up by its exact C name at startup, so it cannot be
// renamed or moved into the namespace.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace tessera::filter_test {
namespace {

using tessera::filter::aligned_float_vector;

// Sets or clears an environment switch for the scope and puts back what it
// held before.
class scoped_switch {
 public:
  // The old value is copied before setenv runs, because that call may invalidate the pointer
  // getenv returned. A null value clears the switch, and had_ tells a switch that was unset from
  // one that was set but empty.
  scoped_switch(const char* name, const char* value) : name_(name) {
    const char* previous = std::getenv(name);
    if (previous) saved_ = previous;
    had_ = previous != nullptr;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~scoped_switch() {
    if (had_) setenv(name_, saved_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

std::uint8_t widest_form_of_this_machine() {
  if (tq::cpu::has_avx2()) return TSFILTER_FORM_AVX2;
  return tq::cpu::has_sse41() ? TSFILTER_FORM_SSE : TSFILTER_FORM_PORTABLE;
}

TEST(Context, NewContextReportsItsDefaults) {
  scoped_switch portable("TQ_FORCE_PORTABLE", nullptr);
  scoped_switch sse("TQ_FORCE_SSE", nullptr);
  context_ptr context(tsfilter_context_create());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(tsfilter_context_get_width(context.get()), 0);
  EXPECT_EQ(tsfilter_context_get_height(context.get()), 0);
  EXPECT_EQ(tsfilter_context_get_invalid_value(context.get()), 32001);
  EXPECT_EQ(tsfilter_context_get_simd_form(context.get()), widest_form_of_this_machine());
  EXPECT_EQ(tessera::filter::last_form(context.get()), tessera::filter::no_form_yet);
}

TEST(Context, FormIsChosenOnceAtCreationFromTheProcessorAndTheSwitches) {
  const std::uint8_t widest = widest_form_of_this_machine();
  // TQ_FORCE_SSE can only lower the form: AVX2 drops to SSE, but a portable-only machine stays
  // portable.
  const std::uint8_t capped = widest == TSFILTER_FORM_AVX2 ? TSFILTER_FORM_SSE : widest;
  // Only the exact text "1" turns a switch on, so "0" and "true" both leave the widest form. When
  // both switches are on, the portable one wins.
  struct {
    const char* portable;
    const char* sse;
    std::uint8_t form;
  } cases[] = {
      {nullptr, nullptr, widest},
      {nullptr, "1", capped},
      {"1", nullptr, TSFILTER_FORM_PORTABLE},
      {"1", "1", TSFILTER_FORM_PORTABLE},
      {"0", "true", widest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "TQ_FORCE_PORTABLE=" << (c.portable ? c.portable : "(unset)")
                                    << " TQ_FORCE_SSE=" << (c.sse ? c.sse : "(unset)"));
    context_ptr context;
    {
      scoped_switch portable("TQ_FORCE_PORTABLE", c.portable);
      scoped_switch sse("TQ_FORCE_SSE", c.sse);
      context.reset(tsfilter_context_create());
    }
    // The switches are back as they were: the context keeps its choice.
    EXPECT_EQ(tsfilter_context_get_simd_form(context.get()), c.form);
    EXPECT_EQ(tsfilter_context_get_simd_enabled(context.get()), c.form == TSFILTER_FORM_PORTABLE ? 0 : 1);
  }
}

TEST(Context, NullHandlesAreHarmless) {
  tsfilter_context_destroy(nullptr);
  tsfilter_context_box empty_box{};
  // destroy takes over the box it is given, so this one comes from the heap; the box on the stack
  // must not be passed to it.
  tsfilter_context_destroy(new tsfilter_context_box{});
  tsfilter_context_set_size(nullptr, 3, 4);
  tsfilter_context_set_size(&empty_box, 3, 4);
  tsfilter_context_set_invalid_value(nullptr, 7);
  EXPECT_EQ(tsfilter_context_get_width(nullptr), 0);
  EXPECT_EQ(tsfilter_context_get_height(&empty_box), 0);
  // A null handle reads as 0, not as the default of 32001 that a new context reports.
  EXPECT_EQ(tsfilter_context_get_invalid_value(nullptr), 0);
  EXPECT_EQ(tsfilter_context_get_simd_enabled(nullptr), 0);
  EXPECT_EQ(tsfilter_context_get_simd_form(nullptr), TSFILTER_FORM_PORTABLE);
  float plane[4] = {};
  EXPECT_EQ(tsfilter_transpose(nullptr, plane, plane), TSFILTER_INVALID_PARAMETER);
  EXPECT_EQ(tsfilter_median_filter(nullptr, plane, plane), TSFILTER_INVALID_PARAMETER);
  EXPECT_EQ(tsfilter_recursive_gaussian_coefficients(1.0f, nullptr), TSFILTER_INVALID_PARAMETER);
  EXPECT_STREQ(tessera::filter::last_refused_entry(), "tsfilter_recursive_gaussian_coefficients");
  EXPECT_EQ(tsfilter_body_create(nullptr), nullptr);
  EXPECT_EQ(tsfilter_anisotropic_diffusion_create(nullptr), nullptr);
  EXPECT_EQ(tsfilter_epsilon_create(nullptr), nullptr);
  tsfilter_body_destroy(nullptr);
  tsfilter_anisotropic_diffusion_destroy(nullptr);
  tsfilter_epsilon_destroy(nullptr);
}

TEST(Context, SizeAndInvalidValueRoundTrip) {
  context_ptr context(tsfilter_context_create());
  tsfilter_context_set_size(context.get(), 640, 480);
  tsfilter_context_set_invalid_value(context.get(), 12345);
  EXPECT_EQ(tsfilter_context_get_width(context.get()), 640);
  EXPECT_EQ(tsfilter_context_get_height(context.get()), 480);
  EXPECT_EQ(tsfilter_context_get_invalid_value(context.get()), 12345);
}

struct coefficient_case {
  float sigma;
  float q;
  // NAN stands for an entry without a reference value; the loop in the test skips it.
  float expected[4];
};

// The two branches do not meet: at 2.5 the square-root branch gives about 1.598, and just above it
// the linear one gives about 1.504. The comparison is strict, so 2.5 itself belongs to the lower
// branch, and nextafter in the test picks the first float on the other side.
float q_of(float sigma) {
  return sigma > 2.5f ? 0.98711f * sigma - 0.9633f : 3.97156f - 4.14554f * std::sqrt(1.0f - 0.26891f * sigma);
}

TEST(Coefficients, FollowTheYoungVanVlietFormulaWithItsJumpAtTwoAndAHalf) {
  const coefficient_case cases[] = {
      {3.0f, 1.99803f, {0.1016f, 1.6992f, -1.0176f, 0.2168f}},
      {2.5f, 1.59835f, {0.1454f, 1.5082f, -0.8124f, 0.1588f}},
      {std::nextafter(2.5f, 3.0f), 1.5046f, {NAN, NAN, NAN, NAN}},
      {0.0f, -0.17398f, {NAN, NAN, NAN, NAN}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sigma);
    EXPECT_NEAR(q_of(c.sigma), c.q, 2e-4);
    float coefficients[4];
    ASSERT_EQ(tsfilter_recursive_gaussian_coefficients(c.sigma, coefficients), TSFILTER_SUCCESS);
    for (int k = 0; k < 4; ++k) {
      if (!std::isnan(c.expected[k])) {
        EXPECT_NEAR(coefficients[k], c.expected[k], 1e-4) << k;
      }
    }
    // Coefficients that sum to 1 keep a constant signal at its level. For sigma 3 that is 0.1016 +
    // 1.6992 - 1.0176 + 0.2168 = 1.
    EXPECT_NEAR(coefficients[0] + coefficients[1] + coefficients[2] + coefficients[3], 1.0f, 1e-6);
  }
}

TEST(Transpose, TurnsThePlaneAndLeavesTheContextAlone) {
  context_ptr context(tsfilter_context_create());
  tsfilter_context_set_size(context.get(), 3, 2);
  const float in[6] = {1, 2, 3, 4, 5, 6};  // a b c / d e f
  float out[6] = {};
  ASSERT_EQ(tsfilter_transpose(context.get(), in, out), TSFILTER_SUCCESS);
  const float expected[6] = {1, 4, 2, 5, 3, 6};  // a d b e c f
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], expected[k]);
  // The context still says 3 x 2 although the result is 2 wide and 3 high, so a caller who goes on
  // with the turned plane has to set the new size itself.
  EXPECT_EQ(tsfilter_context_get_width(context.get()), 3);
  EXPECT_EQ(tsfilter_context_get_height(context.get()), 2);
}

TEST(Transpose, EveryElementOfLargePlanesLandsOnce) {
  for (const auto& [w, h] : {std::pair{70, 45}, std::pair{640, 480}, std::pair{1, 100}, std::pair{33, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    context_ptr context(tsfilter_context_create());
    tsfilter_context_set_size(context.get(), w, h);
    std::vector<float> in(static_cast<std::size_t>(w) * h), out(in.size(), -1.0f);
    // Each element holds its own index, so a misplaced one is noticed, and the -1 fill exposes one
    // that was not written. The largest index, 307199, is below 2^24 and therefore exact in a
    // float.
    for (std::size_t k = 0; k < in.size(); ++k) in[k] = static_cast<float>(k);
    ASSERT_EQ(tsfilter_transpose(context.get(), in.data(), out.data()), TSFILTER_SUCCESS);
    // Element (r, c) of the input, numbered r * w + c, is element (c, r)
    // of the h-wide result.
    for (int c = 0; c < w; ++c)
      for (int r = 0; r < h; ++r)
        ASSERT_EQ(out[static_cast<std::size_t>(c) * h + r], static_cast<float>(r * w + c)) << r << "," << c;
  }
}

TEST(Transpose, EmptyWritesNothingAndBadSizesAreRefused) {
  context_ptr context(tsfilter_context_create());
  float plane[2] = {7.0f, 8.0f};
  tsfilter_context_set_size(context.get(), 0, 5);
  EXPECT_EQ(tsfilter_transpose(context.get(), plane, plane + 1), TSFILTER_SUCCESS);
  EXPECT_EQ(plane[1], 8.0f);
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would then look like the empty size
  // accepted above.
  for (const auto& [w, h] : {std::pair{-1, 2}, std::pair{65536, 65536}}) {
    tsfilter_context_set_size(context.get(), w, h);
    EXPECT_EQ(tsfilter_transpose(context.get(), plane, plane + 1), TSFILTER_INVALID_PARAMETER);
    EXPECT_EQ(tsfilter_median_filter(context.get(), plane, plane + 1), TSFILTER_INVALID_PARAMETER);
  }
  EXPECT_EQ(plane[1], 8.0f);
}

TEST(AlignedFloatVector, ShrinkKeepsStorageAndGrowthZeroFillsAligned) {
  aligned_float_vector v;
  v.resize(10);
  ASSERT_EQ(v.size(), 10u);
  EXPECT_TRUE(tessera::filter::is_aligned16(v.data()));
  for (float x : {v.data()[0], v.data()[9]}) EXPECT_EQ(x, 0.0f);
  for (std::size_t k = 0; k < 10; ++k) v.data()[k] = static_cast<float>(k + 1);
  float* storage = v.data();
  // Shrinking changes only the size. Growth beyond the capacity takes the larger of the requested
  // size and the old capacity plus half of it, rounded down.
  v.resize(4);
  EXPECT_EQ(v.data(), storage);
  EXPECT_EQ(v.capacity(), 10u);
  EXPECT_EQ(v.data()[3], 4.0f);
  v.resize(8);  // within capacity: new elements are zeros again
  EXPECT_EQ(v.data(), storage);
  EXPECT_EQ(v.data()[3], 4.0f);
  // This slot held 5 before the shrink, so old contents must not reappear when the size grows
  // again.
  EXPECT_EQ(v.data()[4], 0.0f);
  v.resize(12);  // beyond: max(12, 10 + 5)
  EXPECT_EQ(v.capacity(), 15u);
  EXPECT_TRUE(tessera::filter::is_aligned16(v.data()));
  EXPECT_EQ(v.data()[3], 4.0f);
  EXPECT_EQ(v.data()[11], 0.0f);
  v.resize(40);  // beyond: max(40, 15 + 7)
  EXPECT_EQ(v.capacity(), 40u);
}

TEST(AlignedFloatVector, AssignDropsOldContentsOnlyWhenItMustGrow) {
  aligned_float_vector v;
  const float small[3] = {1, 2, 3};
  v.assign(small, small + 3);
  EXPECT_EQ(v.capacity(), 3u);
  const auto blocks = tessera::filter::allocated_block_count();
  const float two[2] = {9, 8};
  // Two elements fit into the capacity of 3, so the block count must not move.
  v.assign(two, two + 2);
  EXPECT_EQ(tessera::filter::allocated_block_count(), blocks);
  EXPECT_EQ(v.size(), 2u);
  const float four[4] = {4, 5, 6, 7};
  v.assign(four, four + 4);  // max(4, 3 + 1)
  EXPECT_EQ(v.capacity(), 4u);
  EXPECT_EQ(v.data()[3], 7.0f);
  v.release();
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_EQ(v.capacity(), 0u);
}

TEST(AlignedFloatVector, ImpossibleAndFailedSizesThrowTheLibraryTexts) {
  aligned_float_vector v;
  try {
    v.resize(aligned_float_vector::max_elements + 1);
    FAIL() << "no exception";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "vector<T> too long");
  }
  try {
    // One element more fails the length check above; this size passes it and fails in the
    // allocation instead. Catching by reference keeps the text of the object that was thrown, even
    // if its type is derived from bad_alloc.
    v.resize(aligned_float_vector::max_elements);  // no heap has 16 EiB
    FAIL() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  // Both failures leave the vector as it was before.
  EXPECT_EQ(v.size(), 0u);
}

TEST(StateCreation, NegativeOrHugeSizesThrowAndEmptySizesRefuseEveryCall) {
  for (const auto& [w, h] : {std::pair{-1, 4}, std::pair{65536, 65536}}) {
    auto context = make_context(w, h, path::portable);
    EXPECT_THROW(tsfilter_body_create(context.get()), std::length_error);
    EXPECT_THROW(tsfilter_anisotropic_diffusion_create(context.get()), std::length_error);
    EXPECT_THROW(tsfilter_epsilon_create(context.get()), std::length_error);
  }
  for (path p : available_paths()) {
    // Zero size is no error at creation: the states are built, and the filter calls are what
    // refuse it. The transpose differs, since it accepts an empty plane and succeeds.
    auto context = make_context(0, 0, p);
    body_ptr body(tsfilter_body_create(context.get()));
    anisotropic_ptr diffusion(tsfilter_anisotropic_diffusion_create(context.get()));
    epsilon_ptr epsilon(tsfilter_epsilon_create(context.get()));
    // The planes are real memory, so the refusals below do not come from a null check.
    float plane[4] = {};
    EXPECT_EQ(tsfilter_body_filter(body.get(), plane, plane, plane, plane, 2, 1, 1, 10, 2, 0.5f, 1, 0.5f),
              TSFILTER_INVALID_PARAMETER);
    EXPECT_EQ(tsfilter_anisotropic_diffusion_filter(diffusion.get(), plane, plane, plane, plane, 1, 1, 0.05f, 5,
                                                    0.01f, 1),
              TSFILTER_INVALID_PARAMETER);
    EXPECT_EQ(tsfilter_epsilon_filter(epsilon.get(), plane, plane, plane, plane, 1, 1, 0.01f, 3.5f, 0.01f, 3.5f, 7,
                                      1, 2, 3, 3, 16, 1, 3, 1, 0.5f, 0.5f, 0.5f, 0.5f, 16, 1, 3, 1, 0.5f, 0),
              TSFILTER_INVALID_PARAMETER);
  }
}

}  // namespace
}  // namespace tessera::filter_test
