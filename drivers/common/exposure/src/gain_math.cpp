#include "exposure/gain_math.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace exposure {

Code Trunc(double x)
{
    using Limits = std::numeric_limits<std::int32_t>;
    if (!std::isfinite(x)) {
        return Limits::min();
    }
    return static_cast<Code>(Clamp<double>(x, Limits::min(), Limits::max()));
}

Code Near(double x)
{
    return Trunc(x + 0.5);
}

double Db(double factor)
{
    return 20.0 * std::log10(factor);
}

double ShiftGainDb(std::int32_t shift)
{
    std::uint32_t exponent = shift < 0 ? 0u - static_cast<std::uint32_t>(shift) : static_cast<std::uint32_t>(shift);
    double power = 1.0;
    double square = 2.0;
    while (exponent != 0) {
        if ((exponent & 1u) != 0) {
            power *= square;
        }
        square *= square;
        exponent >>= 1;
    }
    return shift < 0 ? Db(1.0 / power) : Db(power);
}

Code ChooseDigitalShift(double requestDb, double fullAnalogueDb, std::int32_t shiftMin, std::int32_t shiftMax)
{
    // The test "request above 2^k plus the full analogue gain" holds for every
    // k up to some threshold and for none above it, so the first k that holds
    // when counting down is found by bisection; configured ranges can be wide.
    const auto reaches = [&](Code k) {
        return requestDb > ShiftGainDb(static_cast<std::int32_t>(k)) + fullAnalogueDb;
    };
    Code lo = shiftMin;
    Code hi = shiftMax;
    if (lo > hi || !reaches(lo)) {
        return shiftMin;
    }
    while (lo < hi) {  // reaches(lo) holds; find the largest such k
        const Code mid = lo + (hi - lo + 1) / 2;
        if (reaches(mid)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo + 1;
}

double RationalLaw::Gain(Code x) const
{
    return static_cast<double>(m0 * x + c0) / static_cast<double>(m1 * x + c1);
}

double RationalLaw::CodeFor(double factor) const
{
    return (c0 - c1 * factor) / (m1 * factor - m0);
}

}  // namespace exposure
