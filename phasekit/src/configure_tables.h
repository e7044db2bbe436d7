#pragma once

// The configure-time functions, portable only (rules: include/phasekit.h).
// Each returns false when it refused its values; it has then written its
// neutral output, or nothing where the header says so.

#include <cstddef>
#include <cstdint>

#include "phasekit.h"

namespace tessera::phasekit {

bool pinhole_projection(float* projection, const phasekit_intrinsics_t& intrinsics, int width, int height);
bool fisheye_projection(float* projection, const phasekit_intrinsics_t& intrinsics, int width, int height);
bool fisheye_remap(float* remap, const phasekit_intrinsics_t& intrinsics, int width, int height);

bool gradient_map(const float* coefficients, std::int16_t* map, int width, int height);

bool vector_field_int16(const float* projection, std::int16_t* field, float range_m, std::size_t n);
bool vector_field_float(const float* projection, float* field, float range_m, std::size_t n);

bool parallax_record(phasekit_parallax_t& record, const float* offset, float epsilon, float range_m);

bool finite_values(const float* values, std::size_t count);

}  // namespace tessera::phasekit
