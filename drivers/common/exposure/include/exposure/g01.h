#pragma once

#include "exposure/formula_gain.h"

#include <array>

namespace g01 {

// Rational analogue law with a digital code in units of 1/256, written to
// six colour-channel registers.
class GainSpec final : public exposure::FormulaGain {
public:
    struct Parameters {
        exposure::RationalLaw law{0, -1, 256, 256};
        std::int32_t analogueMin = 0;
        std::int32_t analogueMax = 224;
        std::int32_t digitalHighMin = 1;
        std::int32_t digitalHighMax = 1;
        std::int32_t digitalLowMin = 0;
        std::int32_t digitalLowMax = 0;

        bool operator==(const Parameters&) const = default;
    };

    explicit GainSpec(const char* path);
    bool Load(const char* path) override;
    int GetType() const override { return EXPOSURE_TYPE_G01; }
    const Parameters& GetParameters() const { return params_; }

private:
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    exposure::Code DigitalMin() const;
    exposure::Code DigitalMax() const;

    Parameters params_;
    exposure::ByteRegister analogue_;
    std::array<exposure::ByteRegister, 6> digital_;  // greenR, red, blue, greenB, whiteR, whiteB
};

}  // namespace g01
