#pragma once

#include "exposure/formula_shutter.h"

namespace s03 {

// Exposure spread over svs - spl1 + 1 frames, with a shutter start in lines.
class ShutterSpec final : public exposure::FormulaShutter {
public:
    struct Parameters {
        std::int32_t vmax = 1250;
        std::int32_t vmaxMax = 65535;
        std::int32_t shs1Min = 0;
        std::int32_t maxMargin = 1;
        std::int32_t shs1Offset = 0;
        std::int32_t svs = 0;
        std::int32_t spl1 = 0;
        double h = 0.04074;     // line time in milliseconds
        double tOffset = 0.0;   // milliseconds

        bool operator==(const Parameters&) const = default;
    };

    explicit ShutterSpec(const char* path);
    bool Load(const char* path) override;
    int GetType() const override { return EXPOSURE_TYPE_S03; }
    const Parameters& GetParameters() const { return params_; }

private:
    double LineTime() const override;
    exposure::DbLaw Law() const override;
    Exposure Apply(double lines, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    double OffsetLines() const;
    double ReferenceLines() const;
    double Frames() const;

    Parameters params_;
    exposure::ByteRegister vmax_;
    exposure::ByteRegister svs_;
    exposure::ByteRegister shs1_;
    exposure::ByteRegister spl1_;
};

}  // namespace s03
