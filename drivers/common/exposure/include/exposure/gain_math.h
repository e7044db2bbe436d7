#pragma once

#include <algorithm>
#include <cstdint>

// Shared numerics of the gain and shutter laws. Every double -> int step goes
// through Near or Trunc: a finite value beyond the 32-bit range saturates at
// INT32_MIN or INT32_MAX, so the clamps that follow take it to the nearer
// limit; NaN and infinities (degenerate parameters) give INT32_MIN, which the
// clamp to the lower limit raises. Integer codes are carried in 64 bits so no
// sum can overflow.
namespace exposure {

using Code = std::int64_t;

// Adds 0.5 and truncates toward zero.
Code Near(double x);
// Truncates toward zero.
Code Trunc(double x);

// min(max(x, lo), hi): hi wins when lo > hi.
template <typename T>
T Clamp(T x, T lo, T hi)
{
    return std::min(std::max(x, lo), hi);
}

// 20 log10 of a factor.
double Db(double factor);

// 20 log10(2^shift), with 2^shift formed by repeated squaring.
double ShiftGainDb(std::int32_t shift);

// The smallest digital shift k + 1 whose gain 2^k together with the full
// analogue gain `fullAnalogueDb` stays below the request, searched from
// `shiftMax` down to `shiftMin`; `shiftMin` when none does.
Code ChooseDigitalShift(double requestDb, double fullAnalogueDb, std::int32_t shiftMin, std::int32_t shiftMax);

// The rational analogue gain law G(x) = (m0 x + c0) / (m1 x + c1).
struct RationalLaw {
    std::int32_t m0 = 0;
    std::int32_t m1 = -1;
    std::int32_t c0 = 256;
    std::int32_t c1 = 256;

    bool operator==(const RationalLaw&) const = default;
    double Gain(Code x) const;
    // The code x with G(x) = factor, unrounded.
    double CodeFor(double factor) const;
};

}  // namespace exposure
