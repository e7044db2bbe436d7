/*
 * Checks lens values in a fixed order and returns the message of the first one that fails, or a
 * null pointer when all pass.
 */
#include <cmath>

#include "config/records/calibration_data.h"

namespace tessera {

const char* lens_intrinsics_fault(const intrinsics_t& lens) {
  // NaN and infinity fail isfinite; zero and negative lengths fail the comparison.
  const auto finite_positive = [](float value) { return std::isfinite(value) && value > 0.0f; };
  if (!finite_positive(lens.focal_x)) return "failed to import calibration: focal length fx is not finite and positive";
  if (!finite_positive(lens.focal_y)) return "failed to import calibration: focal length fy is not finite and positive";
  // The centre may be zero or negative; only NaN and infinity are refused.
  if (!std::isfinite(lens.centre_x)) return "failed to import calibration: centre cx is not finite";
  if (!std::isfinite(lens.centre_y)) return "failed to import calibration: centre cy is not finite";
  for (const float coefficient : lens.distortion) {
    if (!std::isfinite(coefficient)) return "failed to import calibration: a distortion coefficient is not finite";
  }
  return nullptr;
}

}  // namespace tessera
