#pragma once

#include "exposure/formula_gain.h"

namespace g05 {

// Rational analogue law and a digital code in fixed dB steps.
class GainSpec final : public exposure::FormulaGain {
public:
    struct Parameters {
        exposure::RationalLaw law{0, -1, 1024, 1024};
        std::int32_t apgcMin = 0;
        std::int32_t apgcMax = 959;
        std::int32_t dpgcMin = 0;
        std::int32_t dpgcMax = 63;
        double dpgcStep = 0.3;

        bool operator==(const Parameters&) const = default;
    };

    explicit GainSpec(const char* path);
    bool Load(const char* path) override;
    int GetType() const override { return EXPOSURE_TYPE_G05; }
    const Parameters& GetParameters() const { return params_; }

private:
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;

    Parameters params_;
    exposure::ByteRegister apgc_;
    RegisterField dpgc_;
};

}  // namespace g05
