#pragma once

#include "exposure/formula_gain.h"

namespace g02 {

// One analogue code in fixed dB steps.
class GainSpec final : public exposure::FormulaGain {
public:
    struct Parameters {
        std::int32_t apgcMin = 0;
        std::int32_t apgcMax = 60;
        double apgcStep = 0.3;
        std::int32_t gainMode = 3;

        bool operator==(const Parameters&) const = default;
    };

    explicit GainSpec(const char* path);
    bool Load(const char* path) override;
    int GetType() const override { return EXPOSURE_TYPE_G02; }
    const Parameters& GetParameters() const { return params_; }

private:
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;

    Parameters params_;
    RegisterField apgc_;
};

}  // namespace g02
