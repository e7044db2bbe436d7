/*
 * Runs the calculation the formula gain profiles share: limit the request, let Apply fill the
 * registers, then report the gain reached.
 */
#include "exposure/formula_gain.h"

namespace exposure {

bool FormulaGain::Calculate(double value, int unit, ExposureResult* result) const
{
    if (result == nullptr) {
        return false;
    }
    LimitValues limits = Limits();
    // Overrides whatever nominal value Limits gave, so the reference is 0 dB.
    limits.nominal = 0.0;
    const double requestDb = WithinLimits(value, ConvertUnit(value, unit, UNIT_DB), limits);
    RegisterWriter registers(*this, result);
    const GainDb gain = Apply(requestDb, registers);
    result->detail[1] = gain.analogue;
    result->detail[2] = gain.digital;
    result->detail[0] = gain.analogue + gain.digital;
    const double total = result->detail[0];
    // One total serves as the achieved value of every unit, because ConvertUnit returns gains
    // unchanged.
    FillLimits(*this, UNIT_TIME, limits, {total, total, total}, result);
    result->message.clear();
    return true;
}

double FormulaGain::ConvertUnit(double value, int /*from*/, int /*to*/) const
{
    return value;
}

void ReadRationalLaw(const ProfileSection& file, RationalLaw& law)
{
    // A missing key leaves its coefficient as the caller set it.
    file.ReadInt("m0", law.m0);
    file.ReadInt("m1", law.m1);
    file.ReadInt("c0", law.c0);
    file.ReadInt("c1", law.c1);
}

}  // namespace exposure
