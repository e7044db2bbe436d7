#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_gain.h"
#include "exposure/immediate_table.h"

#include <array>

namespace g03 {

struct Parameters {
    static constexpr const char* kSection = "gain03";
    static constexpr int kType = EXPOSURE_TYPE_G03;

    std::int32_t againMin = 0;
    std::int32_t againMax = 240;
    double againStep = 0.1;
    double againOffsetDb = 0.0;
    std::int32_t dgainMin = 0;
    std::int32_t dgainMax = 180;
    double dgainStep = 0.1;
    std::int32_t gainDef = 0;

    bool operator==(const Parameters&) const = default;
};

// Analogue and digital codes in fixed dB steps, their sum as a combined code,
// and three extra registers looked up from the combined code.
class GainSpec final : public exposure::ConfiguredProfile<exposure::FormulaGain, Parameters> {
public:
    explicit GainSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;

    RegisterField again_;
    RegisterField dgain_;
    exposure::ByteRegister gain_;
    std::array<ImmediateTable, 3> extTables_;
    std::array<exposure::ByteRegister, 3> ext_;
};

}  // namespace g03
