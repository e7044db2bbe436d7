/*
 * Supplies the line time, dB law, limits and register codes of a shutter whose integration time
 * and frame length may need more than two bytes each.
 */
#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_shutter.h"

namespace s05 {

struct Parameters {
    static constexpr const char* kSection = "shutter05";
    static constexpr int kType = EXPOSURE_TYPE_S05;

    std::int32_t integrationMin = 0;
    std::int32_t maxMargin = 0;
    std::int32_t integrationOffset = 0;  // o
    std::int32_t frameLengthMin = 0;
    std::int32_t frameLengthMax = 1;
    std::int32_t lineLengthPck = 1;
    std::int32_t pixelClock = 1;
    // Any product with pixelClock has to be formed in a wider type: 100000000 * 22 already passes
    // the 32-bit maximum of 2147483647.
    std::int32_t pixelClockMultiplier = 1;
    double i = 20.0;  // dB scale factor

    bool operator==(const Parameters&) const = default;
};

// Coarse integration time and frame length lines in four-byte registers,
// with a dB scale of i log10.
class ShutterSpec final : public exposure::ConfiguredProfile<exposure::FormulaShutter, Parameters> {
public:
    explicit ShutterSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    double LineTime() const override;
    exposure::DbLaw Law() const override;
    Exposure Apply(double lines, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    double ReferenceLines() const;

    // With 8-bit fields, code 70000 (0x11170) is spread as 0x70, 0x11, 0x01 and 0x00 over bytes 0
    // to 3.
    exposure::ByteRegister integration_;
    exposure::ByteRegister frameLength_;
};

}  // namespace s05
