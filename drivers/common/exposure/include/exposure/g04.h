/*
 * Turns a dB request into an analogue code that falls as the gain rises, with a digital gain that
 * the request does not change.
 */
#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_gain.h"

namespace g04 {

struct Parameters {
    static constexpr const char* kSection = "gain04";
    static constexpr int kType = EXPOSURE_TYPE_G04;

    // The smallest code gives the highest gain: 4096 / 512 = 8, so the defaults span about 18 dB.
    std::int32_t againgMin = 512;
    std::int32_t againgMax = 4096;
    std::int32_t dgain = 0;

    bool operator==(const Parameters&) const = default;
};

// Analogue code inversely proportional to the gain, plus a fixed digital
// gain of 2^dgain.
class GainSpec final : public exposure::ConfiguredProfile<exposure::FormulaGain, Parameters> {
public:
    explicit GainSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    GainDb Apply(double requestDb, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;

    exposure::ByteRegister againg_;
};

}  // namespace g04
