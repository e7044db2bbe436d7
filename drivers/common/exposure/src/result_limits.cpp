#include "exposure/result_limits.h"

namespace exposure {

void FillLimits(const ExposureSpec& specification, int fromUnit, const LimitValues& limits,
                const double (&achieved)[kExposureUnitCount], ExposureResult* result)
{
    for (int unit = 0; unit < kExposureUnitCount; ++unit) {
        UnitLimits& out = result->limits[unit];
        out.minimum = specification.ConvertUnit(limits.minimum, fromUnit, unit);
        out.nominal = specification.ConvertUnit(limits.nominal, fromUnit, unit);
        out.maximum = specification.ConvertUnit(limits.maximum, fromUnit, unit);
        out.achieved = achieved[unit];
    }
}

}  // namespace exposure
