/*
 * Clamps requests to a working range and reports that range in each exposure unit through the
 * profile's own conversion.
 */
#include "exposure/result_limits.h"

#include "exposure/gain_math.h"

#include <cmath>

namespace exposure {

double WithinLimits(double request, double working, const LimitValues& limits)
{
    // A NaN or infinite request skips the clamp; Trunc later turns a non-finite value into the
    // lowest 32-bit code.
    return std::isfinite(request) ? Clamp(working, limits.minimum, limits.maximum) : working;
}

void FillLimits(const ExposureSpec& profile, int fromUnit, const LimitValues& limits,
                const double (&achieved)[kExposureUnitCount], ExposureResult* result)
{
    for (int unit = 0; unit < kExposureUnitCount; ++unit) {
        UnitLimits& out = result->limits[unit];
        out.minimum = profile.ConvertUnit(limits.minimum, fromUnit, unit);
        out.nominal = profile.ConvertUnit(limits.nominal, fromUnit, unit);
        out.maximum = profile.ConvertUnit(limits.maximum, fromUnit, unit);
        // Achieved values are already given per unit, so they are not converted.
        out.achieved = achieved[unit];
    }
}

}  // namespace exposure
