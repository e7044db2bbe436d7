/*
 * Splits a dB request between an analogue and a digital code, which Apply writes to separate
 * registers.
 */
#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_gain.h"

namespace g05 {

struct Parameters {
    static constexpr const char* kSection = "gain05";
    static constexpr int kType = EXPOSURE_TYPE_G05;

    exposure::RationalLaw law{0, -1, 1024, 1024};
    std::int32_t apgcMin = 0;
    std::int32_t apgcMax = 959;
    std::int32_t dpgcMin = 0;
    std::int32_t dpgcMax = 63;
    // In dB per code: the default codes 0 to 63 span 18.9 dB.
    double dpgcStep = 0.3;

    bool operator==(const Parameters&) const = default;
};

// Rational analogue law and a digital code in fixed dB steps.
class GainSpec final : public exposure::ConfiguredProfile<exposure::FormulaGain, Parameters> {
public:
    // Load reaches this class's Read even from the constructor, because the class is final and its
    // members are already initialised.
    explicit GainSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;

    exposure::ByteRegister apgc_;
    RegisterField dpgc_;
};

}  // namespace g05
