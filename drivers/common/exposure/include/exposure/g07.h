#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_gain.h"

namespace g07 {

struct Parameters {
    static constexpr const char* kSection = "gain07";
    static constexpr int kType = EXPOSURE_TYPE_G07;

    exposure::RationalLaw law{0, -1, 256, 256};
    std::int32_t apgcMin = 0;
    std::int32_t apgcMax = 244;
    std::int32_t dpgcMin = 0;
    std::int32_t dpgcMax = 255;
    double i = 20.0;  // dB scale factor
    double j = 32.0;  // digital divisor
    double k = 1.0;   // digital offset

    bool operator==(const Parameters&) const = default;
};

// Rational analogue law and a linear digital factor, both on a dB scale of
// i log10.
class GainSpec final : public exposure::ConfiguredProfile<exposure::FormulaGain, Parameters> {
public:
    explicit GainSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    double AnalogueDb(exposure::Code code) const;
    double DigitalDb(exposure::Code code) const;

    exposure::ByteRegister apgc_;
    exposure::ByteRegister dpgc_;
};

}  // namespace g07
