#pragma once

#include "exposure/exposure_spec.h"

namespace exposure {

struct LimitValues {
    double minimum = 0.0;
    double nominal = 0.0;
    double maximum = 0.0;
};

// Writes the limits given in `fromUnit` into every unit through the profile's
// ConvertUnit, and the achieved value of each unit.
void FillLimits(const ExposureSpec& profile, int fromUnit, const LimitValues& limits,
                const double (&achieved)[kExposureUnitCount], ExposureResult* result);

}  // namespace exposure
