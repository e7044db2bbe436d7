/*
 * Supplies the line time, dB law, limits and register codes of a shutter set by a frame length and
 * a shutter position, which one flag counts from either edge of the frame.
 */
#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_shutter.h"

namespace s02 {

struct Parameters {
    static constexpr const char* kSection = "shutter02";
    static constexpr int kType = EXPOSURE_TYPE_S02;

    bool fromFrameEnd = true;  // "shr_forbk"
    std::int32_t shrMin = 1;
    std::int32_t maxMargin = 2;
    std::int32_t vmax = 2509;
    std::int32_t vmaxMax = 65534;
    double pixelClock = 1.296e8;
    std::int32_t hmax = 1719;
    double shrMargin = -0.23;

    // Compares the numbers only, not the register fields, which the class holds apart; a NaN in a
    // double member makes a set unequal even to itself.
    bool operator==(const Parameters&) const = default;
};

// Shutter register counted from the end of the frame (shr_forbk) or from its
// start.
class ShutterSpec final : public exposure::ConfiguredProfile<exposure::FormulaShutter, Parameters> {
public:
    explicit ShutterSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    double LineTime() const override;
    exposure::DbLaw Law() const override;
    Exposure Apply(double lines, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    exposure::Code NominalCode() const;

    exposure::ByteRegister vmax_;
    exposure::ByteRegister shr_;
};

}  // namespace s02
