#pragma once

// The filter engine's recursive Gaussian step: a separable third-order
// recursive (Young and van Vliet) Gaussian over a plane of the filter
// context's size, invalid samples (not below the invalid value) bridged by
// the running value. The context's size is swapped during a call and
// restored before it returns, so nothing else may use the context then.
//
// All four return 0, or TSFILTER_INVALID_PARAMETER for a null context,
// plane or coefficient array, a negative size or more than INT32_MAX
// elements; an empty plane succeeds without writing.

#include <cstdint>

#include "tsfilter.h"

namespace tessera {

// Rows along the row, then columns after a transpose; `work` is scratch of
// the plane's size.
std::int32_t recursive_gaussian_scalar(tsfilter_context_t context, const float* in, float sigma, float* work,
                                       float* out, float invalid_value);
// Four columns per SSE register on the transposed and the plain plane;
// needs width and height multiples of 4 and 16-byte aligned planes, and
// runs the scalar algorithm (with work1) otherwise. Gives the same bits as
// recursive_gaussian_scalar.
std::int32_t recursive_gaussian_sse(tsfilter_context_t context, const float* in, float sigma, float* work1,
                                    float* work2, float* out, float invalid_value);
// One line of the context's width: causal pass into `forward`, anti-causal
// pass into `out`. Any length from 1 works.
std::int32_t recursive_gaussian_row(tsfilter_context_t context, const float* in, const float coefficients[4],
                                    float* forward, float* out, float invalid_value);
// Every column of the context's current size, four at a time where the
// width is a multiple of 4 and the planes are aligned (sixteen at a time,
// as four independent recursions, where the width allows).
std::int32_t recursive_gaussian_columns_sse(tsfilter_context_t context, const float* in, const float coefficients[4],
                                            float* forward, float* out, float invalid_value);

}  // namespace tessera
