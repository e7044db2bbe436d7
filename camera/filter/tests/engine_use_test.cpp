// The library as the filter engine uses it, through tsfilter.h alone: one
// sized context, its three states, every filter over a few frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tsfilter.h"

namespace {

struct aligned_buffer {
  // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is rounded
  // up to the next 16: 5 floats are 20 bytes and take 32. The destructor frees the block, which is
  // why copying is deleted: two owners would free it twice.
  explicit aligned_buffer(std::size_t count)
      : data(static_cast<float*>(std::aligned_alloc(16, (count * sizeof(float) + 15) / 16 * 16))) {}
  ~aligned_buffer() { std::free(data); }
  aligned_buffer(const aligned_buffer&) = delete;
  aligned_buffer& operator=(const aligned_buffer&) = delete;
  float* data;
};

TEST(EngineUse, ContextStatesAndEveryFilterOverSeveralFrames) {
  const int width = 64, height = 48;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  tsfilter_context_t context = tsfilter_context_create();
  ASSERT_NE(context, nullptr);
  tsfilter_context_set_size(context, width, height);
  tsfilter_context_set_invalid_value(context, 32001);
  tsfilter_body_state_t* body = tsfilter_body_create(context);
  tsfilter_anisotropic_diffusion_state_t* diffusion = tsfilter_anisotropic_diffusion_create(context);
  tsfilter_epsilon_state_t* epsilon = tsfilter_epsilon_create(context);
  ASSERT_TRUE(body && diffusion && epsilon);

  aligned_buffer in_i(count), in_q(count), out_i(count), out_q(count);
  for (int frame = 0; frame < 3; ++frame) {
    for (std::size_t k = 0; k < count; ++k) {
      in_i.data[k] = 1000.0f * std::cos(0.01f * static_cast<float>(k + frame));
      in_q.data[k] = 1000.0f * std::sin(0.01f * static_cast<float>(k + frame));
    }
    // Set after the fill loop, which overwrites pixel 100 in each frame. The body filter must hand
    // this value back unchanged.
    in_i.data[100] = 32766.0f;
    EXPECT_EQ(tsfilter_body_filter(body, in_i.data, in_q.data, out_i.data, out_q.data, 10, 1.0f,
                                   TSFILTER_MESTIMATOR_LORENTZIAN, 10.0f, 2.0f, 0.5f, TSFILTER_MESTIMATOR_LORENTZIAN,
                                   0.5f),
              TSFILTER_SUCCESS);
    EXPECT_EQ(out_i.data[100], 32766.0f);
    EXPECT_EQ(tsfilter_anisotropic_diffusion_filter(diffusion, in_i.data, in_q.data, out_i.data, out_q.data, 7, 1,
                                                    0.05f, 5.0f, 0.01f, 1.0f),
              TSFILTER_SUCCESS);
    EXPECT_EQ(tsfilter_epsilon_filter(epsilon, in_i.data, in_q.data, out_i.data, out_q.data, 1, 1, 0.01f, 3.5f, 0.01f,
                                      3.5f, 7, 1.0f, 2.0f, 3.0f, 3.0f, 16, 1, 3, 1, 0.5f, 0.5f, 0.5f, 0.5f, 16, 1, 3, 1,
                                      0.5f, 0),
              TSFILTER_SUCCESS);
    EXPECT_EQ(tsfilter_median_filter(context, in_i.data, out_i.data), TSFILTER_SUCCESS);
    EXPECT_EQ(tsfilter_median_filter(context, in_q.data, out_q.data), TSFILTER_SUCCESS);
    // All filters write to the same output planes, so out_i holds the median of in_i by now.
    for (std::size_t k = 0; k < count; ++k) ASSERT_TRUE(std::isfinite(out_i.data[k])) << k;
  }
  // The states are released before the context they were created from.
  tsfilter_epsilon_destroy(epsilon);
  tsfilter_anisotropic_diffusion_destroy(diffusion);
  tsfilter_body_destroy(body);
  tsfilter_context_destroy(context);
}

}  // namespace
