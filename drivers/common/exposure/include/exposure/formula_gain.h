#pragma once

#include "exposure/exposure_spec.h"
#include "exposure/gain_math.h"
#include "exposure/register_writer.h"
#include "exposure/result_limits.h"
#include "exposure/profile_file.h"

namespace exposure {

// The skeleton every formula gain shares: the class turns the request into
// clamped codes and register entries; the skeleton fills detail, limits and
// message. Gains ignore the unit: every value is a gain in dB.
class FormulaGain : public ExposureSpec {
public:
    bool Calculate(double value, int unit, ExposureResult* result) const final;
    double ConvertUnit(double value, int from, int to) const final;

protected:
    struct GainDb {
        double analogue = 0.0;
        double digital = 0.0;
    };
    // Computes the clamped codes for `requestDb`, puts their register entries
    // and returns the achieved analogue and digital gain.
    virtual GainDb Apply(double requestDb, RegisterWriter& registers) const = 0;
    // Minimum and maximum in dB; the nominal is 0 dB.
    virtual LimitValues Limits() const = 0;
};

// Reads the keys "m0", "m1", "c0", "c1" of a rational analogue law.
void ReadRationalLaw(const ProfileSection& file, RationalLaw& law);

}  // namespace exposure
