#pragma once

#include "exposure/formula_gain.h"
#include "exposure/immediate_table.h"

#include <array>

namespace g06 {

// Rational analogue law, a digital gain of 2^shift and two extra registers
// looked up from the analogue code; every value spans four byte slots.
class GainSpec final : public exposure::FormulaGain {
public:
    struct Parameters {
        exposure::RationalLaw law{0, -1, 2048, 2048};
        std::int32_t apgcMin = 0;
        std::int32_t apgcMax = 1957;
        std::int32_t dpgcMin = 0;
        std::int32_t dpgcMax = 3;

        bool operator==(const Parameters&) const = default;
    };

    explicit GainSpec(const char* path);
    bool Load(const char* path) override;
    int GetType() const override { return EXPOSURE_TYPE_G06; }
    const Parameters& GetParameters() const { return params_; }

private:
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;

    Parameters params_;
    exposure::ByteRegister apgc_;
    exposure::ByteRegister dpgc_;
    std::array<ImmediateTable, 2> extTables_;
    std::array<exposure::ByteRegister, 2> ext_;
};

}  // namespace g06
