/*
 * Checks the median filter against a slow model written from its definition, then on hand-made
 * planes whose result can be worked out. run_median builds a new context for the requested form on
 * each call, so no run depends on an earlier one. The last tests pin how the SSE form treats
 * unaligned planes and NaN values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "filter_test_helpers.h"
#include "form_test.h"
#include "test_planes.h"

namespace tessera::filter_test {
namespace {

using plane = std::vector<float>;

// Takes its values by copy since it sorts them. Even counts arise at clipped edges, and then the
// two middle values are averaged: 1, 2, 3, 10 gives 2.5.
float sorted_median(std::vector<float> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5f;
}

// Independent model: clipped 5-wide row medians, then clipped 5-high
// medians of those.
plane reference_median(const plane& in, int w, int h) {
  plane rows(in.size()), out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<float> v;
      for (int xx = std::max(0, x - 2); xx <= std::min(w - 1, x + 2); ++xx) v.push_back(in[y * w + xx]);
      rows[y * w + x] = sorted_median(v);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<float> v;
      for (int yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2); ++yy) v.push_back(rows[yy * w + x]);
      out[y * w + x] = sorted_median(v);
    }
  return out;
}

plane run_median(int w, int h, const aligned_plane& in, path p) {
  auto context = make_context(w, h, p);
  aligned_plane out(in.size(), -1.0f);
  EXPECT_EQ(tsfilter_median_filter(context.get(), in.data(), out.data()), TSFILTER_SUCCESS);
  return out.values();
}

class MedianFilter : public form_test {};

TEST_P(MedianFilter, MatchesTheClippedWindowModelForEverySize) {
  for (int h = 1; h <= 9; ++h) {
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 12, 13}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      // The seed differs for every size because h stays below 31.
      auto planes = generate_iq_planes(w, h, static_cast<std::uint32_t>(w * 31 + h));
      ASSERT_EQ(run_median(w, h, planes.i, GetParam()), reference_median(planes.i.values(), w, h));
    }
  }
}

TEST_P(MedianFilter, ConstantStaysSpikesGoMarkerBlocksStay) {
  const int w = 16, h = 8;
  aligned_plane in(w * h, 250.0f);
  EXPECT_EQ(run_median(w, h, in, GetParam()), in.values());
  // A single spike is one value among the five of its row window, so the row median already drops
  // it. The lone marker below goes the same way.
  in[3 * w + 5] = 9000.0f;
  in[6 * w + 12] = 32766.0f;
  plane out = run_median(w, h, in, GetParam());
  EXPECT_EQ(out[3 * w + 5], 250.0f);
  EXPECT_EQ(out[6 * w + 12], 250.0f);
  // A 3 x 3 block survives at its centre: three of the five columns in the window are markers,
  // then three of the five row medians.
  for (int y = 2; y <= 4; ++y)
    for (int x = 8; x <= 10; ++x) in[y * w + x] = 32766.0f;
  out = run_median(w, h, in, GetParam());
  EXPECT_EQ(out[3 * w + 9], 32766.0f);
}

INSTANTIATE_TEST_SUITE_P(Forms, MedianFilter, every_form, form_test_name);

TEST(MedianSse, UnalignedPlanesReturnTwoAndLeaveTheOutput) {
  auto context = make_context(8, 4, path::sse);
  // The image needs 32 floats. The spare 8 keep the planes shifted by 1 or 2 floats inside their
  // buffers.
  aligned_plane in(40, 1.0f), out(40, -1.0f);
  EXPECT_EQ(tsfilter_median_filter(context.get(), in.data() + 1, out.data()), TSFILTER_UNALIGNED_BUFFER);
  EXPECT_EQ(tsfilter_median_filter(context.get(), in.data(), out.data() + 2), TSFILTER_UNALIGNED_BUFFER);
  for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], -1.0f);
  auto portable = make_context(8, 4, path::portable);
  EXPECT_EQ(tsfilter_median_filter(portable.get(), in.data() + 1, out.data()), TSFILTER_SUCCESS);
}

TEST(MedianSse, NaNValuesGiveTheSameBitsOnBothPaths) {
  const int w = 12, h = 6;
  auto planes = generate_iq_planes(w, h, 77, {true, true});
  const plane a = run_median(w, h, planes.i, path::portable);
  const plane b = run_median(w, h, planes.i, path::sse);
  // Compares bits because NaN is unequal to itself, so == would fail even on identical planes.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace tessera::filter_test
