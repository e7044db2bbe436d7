/*
 * Supplies the line time, dB law, limits and register codes of a shutter that can accumulate over
 * several frames, so that frame length, frame span and start line set the exposure together.
 */
#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_shutter.h"

namespace s03 {

struct Parameters {
    static constexpr const char* kSection = "shutter03";
    static constexpr int kType = EXPOSURE_TYPE_S03;

    std::int32_t vmax = 1250;
    std::int32_t vmaxMax = 65535;
    std::int32_t shs1Min = 0;
    std::int32_t maxMargin = 1;
    std::int32_t shs1Offset = 0;
    std::int32_t svs = 0;
    std::int32_t spl1 = 0;
    // At the defaults, 1250 lines of vmax last 1250 * 0.04074 = 50.925 ms.
    double h = 0.04074;     // line time in milliseconds
    double tOffset = 0.0;   // milliseconds

    bool operator==(const Parameters&) const = default;
};

// Exposure spread over svs - spl1 + 1 frames, with a shutter start in lines.
class ShutterSpec final : public exposure::ConfiguredProfile<exposure::FormulaShutter, Parameters> {
public:
    explicit ShutterSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    double LineTime() const override;
    exposure::DbLaw Law() const override;
    Exposure Apply(double lines, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    double OffsetLines() const;
    double ReferenceLines() const;
    // By the class's rule, svs = 3 with spl1 = 1 gives 3 - 1 + 1 = 3 frames, and equal values give
    // one.
    double Frames() const;

    exposure::ByteRegister vmax_;
    exposure::ByteRegister svs_;
    exposure::ByteRegister shs1_;
    exposure::ByteRegister spl1_;
};

}  // namespace s03
