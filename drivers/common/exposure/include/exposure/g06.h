#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_gain.h"
#include "exposure/immediate_table.h"

#include <array>

namespace g06 {

struct Parameters {
    static constexpr const char* kSection = "gain06";
    static constexpr int kType = EXPOSURE_TYPE_G06;

    exposure::RationalLaw law{0, -1, 2048, 2048};
    std::int32_t apgcMin = 0;
    std::int32_t apgcMax = 1957;
    std::int32_t dpgcMin = 0;
    std::int32_t dpgcMax = 3;

    bool operator==(const Parameters&) const = default;
};

// Rational analogue law, a digital gain of 2^shift and two extra registers
// looked up from the analogue code; every value spans four byte slots.
class GainSpec final : public exposure::ConfiguredProfile<exposure::FormulaGain, Parameters> {
public:
    explicit GainSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;

    exposure::ByteRegister apgc_;
    exposure::ByteRegister dpgc_;
    std::array<ImmediateTable, 2> extTables_;
    std::array<exposure::ByteRegister, 2> ext_;
};

}  // namespace g06
