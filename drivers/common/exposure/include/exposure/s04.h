#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_shutter.h"

namespace s04 {

struct Parameters {
    static constexpr const char* kSection = "shutter04";
    static constexpr int kType = EXPOSURE_TYPE_S04;

    std::int32_t vmax = 1125;
    std::int32_t vmaxMax = 131071;
    std::int32_t hmax = 2200;
    std::int32_t shs1Min = 0;
    std::int32_t maxMargin = 1;
    std::int32_t shs1Offset = 0;
    double h = 0.02963;       // line time in milliseconds
    double tOffset = 0.00889;  // lines

    bool operator==(const Parameters&) const = default;
};

// Shutter start and frame length in three-byte registers. Here "_addr_h"
// holds bits 16 to 23 and "_addr_M" / "_addr_m" bits 8 to 15.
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

    exposure::ByteRegister vmax_;
    exposure::ByteRegister shs1_;
};

}  // namespace s04
