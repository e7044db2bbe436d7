#pragma once

#include "exposure/formula_gain.h"

namespace g04 {

// Analogue code inversely proportional to the gain, plus a fixed digital
// gain of 2^dgain.
class GainSpec final : public exposure::FormulaGain {
public:
    struct Parameters {
        std::int32_t againgMin = 512;
        std::int32_t againgMax = 4096;
        std::int32_t dgain = 0;

        bool operator==(const Parameters&) const = default;
    };

    explicit GainSpec(const char* path);
    bool Load(const char* path) override;
    int GetType() const override { return EXPOSURE_TYPE_G04; }
    const Parameters& GetParameters() const { return params_; }

private:
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;

    Parameters params_;
    exposure::ByteRegister againg_;
};

}  // namespace g04
