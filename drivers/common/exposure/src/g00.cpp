/*
 * Answers a gain request with the nearest row of a loaded gain table. The gain has one scale, so
 * conversion returns its input and each unit reports the same figure.
 */
#include "exposure/g00.h"

#include "exposure/result_limits.h"

namespace g00 {

GainSpec::GainSpec(const char* path)
{
    Load(path);
}

bool GainSpec::Load(const char* path)
{
    return LoadTable(path, "gain00", 1);
}

bool GainSpec::Calculate(double value, int /*unit*/, ExposureResult* result) const
{
    const int index = FindNearestRow(value, 0);
    if (index < 0 || result == nullptr) {
        return false;
    }
    FillFromRow(index, result);
    const double gain = Rows().Column(static_cast<std::size_t>(index), 0);
    result->detail[0] = gain;
    // The first and last rows stand for minimum and maximum, which holds only while the rows run
    // from low to high gain.
    const exposure::LimitValues limits{Rows().Column(0, 0), 0.0, Rows().Column(Rows().size() - 1, 0)};
    exposure::FillLimits(*this, UNIT_TIME, limits, {gain, gain, gain}, result);
    return true;
}

double GainSpec::ConvertUnit(double value, int /*from*/, int /*to*/) const
{
    return value;
}

}  // namespace g00
