#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_gain.h"

#include <array>

namespace g01 {

struct Parameters {
    static constexpr const char* kSection = "gain01";
    static constexpr int kType = EXPOSURE_TYPE_G01;

    exposure::RationalLaw law{0, -1, 256, 256};
    std::int32_t analogueMin = 0;
    std::int32_t analogueMax = 224;
    std::int32_t digitalHighMin = 1;
    std::int32_t digitalHighMax = 1;
    std::int32_t digitalLowMin = 0;
    std::int32_t digitalLowMax = 0;

    bool operator==(const Parameters&) const = default;
};

// Rational analogue law with a digital code in units of 1/256, written to
// six colour-channel registers.
class GainSpec final : public exposure::ConfiguredProfile<exposure::FormulaGain, Parameters> {
public:
    explicit GainSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    exposure::Code DigitalMin() const;
    exposure::Code DigitalMax() const;

    exposure::ByteRegister analogue_;
    std::array<exposure::ByteRegister, 6> digital_;  // greenR, red, blue, greenB, whiteR, whiteB
};

}  // namespace g01
