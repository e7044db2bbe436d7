#include "exposure/result_limits.h"

namespace exposure {

void FillLimits(const ExposureSpec& profile, int fromUnit, const LimitValues& limits,
                const double (&achieved)[kExposureUnitCount], ExposureResult* result)
{
    for (int unit = 0; unit < kExposureUnitCount; ++unit) {
        UnitLimits& out = result->limits[unit];
        out.minimum = profile.ConvertUnit(limits.minimum, fromUnit, unit);
        out.nominal = profile.ConvertUnit(limits.nominal, fromUnit, unit);
        out.maximum = profile.ConvertUnit(limits.maximum, fromUnit, unit);
        out.achieved = achieved[unit];
    }
}

}  // namespace exposure
