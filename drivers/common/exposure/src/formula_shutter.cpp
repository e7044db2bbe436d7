/*
 * Turns an exposure request in time, lines or dB into register entries and result figures, working
 * in lines throughout. The request is converted to lines and clamped to Limits, then Apply writes
 * the registers and returns the exposure it reached. Time, dB and the per-unit limits follow from
 * that exposure and from LineTime and Law, not from the raw request.
 */
#include "exposure/formula_shutter.h"

#include <cmath>

namespace exposure {

double DbLaw::ToDb(double lines) const
{
    return scale * std::log10((lines - margin) / reference);
}

// Inverts ToDb: 0 dB gives reference + margin lines, since 10^0 is 1.
double DbLaw::ToLines(double db) const
{
    return std::pow(10.0, db / scale) * reference + margin;
}

bool FormulaShutter::Calculate(double value, int unit, ExposureResult* result) const
{
    if (result == nullptr) {
        return false;
    }
    const LimitValues limits = Limits();
    const double requestLines = WithinLimits(value, ConvertUnit(value, unit, UNIT_LINES), limits);
    // Constructing the writer resets the register count in result, so the null check must come
    // first.
    RegisterWriter registers(*this, result);
    const Exposure exposure = Apply(requestLines, registers);
    const double lineTime = LineTime();
    result->detail[1] = exposure.lines;
    result->detail[0] = exposure.lines * lineTime;
    result->detail[3] = Law().ToDb(exposure.lines);
    result->detail[4] = lineTime;
    result->detail[2] = exposure.frameRate;
    FillLimits(*this, UNIT_LINES, limits, {result->detail[0], result->detail[1], result->detail[3]}, result);
    result->message.clear();
    return true;
}

double FormulaShutter::ConvertUnit(double value, int from, int to) const
{
    if (from == UNIT_TIME && to == UNIT_LINES) {
        return value / LineTime();
    }
    if (from == UNIT_TIME && to == UNIT_DB) {
        return Law().ToDb(value / LineTime());
    }
    if (from == UNIT_LINES && to == UNIT_TIME) {
        return value * LineTime();
    }
    if (from == UNIT_LINES && to == UNIT_DB) {
        return Law().ToDb(value);
    }
    if (from == UNIT_DB && to == UNIT_TIME) {
        return Law().ToLines(value) * LineTime();
    }
    if (from == UNIT_DB && to == UNIT_LINES) {
        return Law().ToLines(value);
    }
    // Equal units end here, and so does a pair with an unknown unit; both return the value
    // unchanged.
    return value;
}

}  // namespace exposure
