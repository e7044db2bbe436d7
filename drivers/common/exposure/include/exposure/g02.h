/*
 * Turns a dB request into a single register code: the constructor loads the section through Read,
 * and FormulaGain's Calculate relies on Apply for the code and Limits for the range.
 */
#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_gain.h"

namespace g02 {

struct Parameters {
    static constexpr const char* kSection = "gain02";
    static constexpr int kType = EXPOSURE_TYPE_G02;

    std::int32_t apgcMin = 0;
    std::int32_t apgcMax = 60;
    // In dB per code: the default codes 0 to 60 span 18 dB.
    double apgcStep = 0.3;
    std::int32_t gainMode = 3;

    bool operator==(const Parameters&) const = default;
};

// One analogue code in fixed dB steps.
class GainSpec final : public exposure::ConfiguredProfile<exposure::FormulaGain, Parameters> {
public:
    explicit GainSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;

    RegisterField apgc_;
};

}  // namespace g02
