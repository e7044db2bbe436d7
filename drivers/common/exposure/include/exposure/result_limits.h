#pragma once

#include "exposure/exposure_spec.h"

namespace exposure {

struct LimitValues {
    double minimum = 0.0;
    double nominal = 0.0;
    double maximum = 0.0;
};

// The request in the working unit (`working`, the caller's `request`
// converted) taken at the limit it passes, when `request` is finite: beyond a
// limit the codes clamp to it anyway, but far beyond, the laws' powers would
// overflow into infinities and NaN and lose the direction. A non-finite
// request passes unchanged to the codes' conversion rule.
double WithinLimits(double request, double working, const LimitValues& limits);

// Writes the limits given in `fromUnit` into every unit through the profile's
// ConvertUnit, and the achieved value of each unit.
void FillLimits(const ExposureSpec& profile, int fromUnit, const LimitValues& limits,
                const double (&achieved)[kExposureUnitCount], ExposureResult* result);

}  // namespace exposure
