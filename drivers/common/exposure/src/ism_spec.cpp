/*
 * Echoes the requested value as the result without computing an exposure: the limits it sets are
 * zero and no register entries are produced. Load only records the path, so it succeeds for a null
 * path too.
 */
#include "exposure/ism_spec.h"

IsmSpec::IsmSpec(const char* path)
{
    Load(path);
}

bool IsmSpec::Load(const char* path)
{
    path_ = path != nullptr ? path : "";
    return true;
}

bool IsmSpec::Calculate(double value, int /*unit*/, ExposureResult* result) const
{
    if (result == nullptr) {
        return false;
    }
    result->row = 0;
    result->detail[0] = value;
    result->detail[1] = value;
    result->detail[2] = 0.0;
    UnitLimits& time = result->limits[UNIT_TIME];
    time.minimum = time.nominal = time.maximum = 0.0;
    UnitLimits& lines = result->limits[UNIT_LINES];
    // ConvertUnit returns 0 for any input, so the line limits are zero like the time limits.
    lines.minimum = ConvertUnit(time.minimum, UNIT_TIME, UNIT_LINES);
    lines.nominal = ConvertUnit(time.nominal, UNIT_TIME, UNIT_LINES);
    lines.maximum = ConvertUnit(time.maximum, UNIT_TIME, UNIT_LINES);
    result->message.clear();
    result->registerCount = 0;
    return true;
}

double IsmSpec::ConvertUnit(double /*value*/, int /*from*/, int /*to*/) const
{
    return 0.0;
}
