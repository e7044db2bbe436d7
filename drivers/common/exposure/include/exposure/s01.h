#pragma once

#include "exposure/formula_shutter.h"

namespace s01 {

// Coarse integration time and frame length lines.
class ShutterSpec final : public exposure::FormulaShutter {
public:
    struct Parameters {
        std::int32_t coarseIntegrationTime = 0;
        std::int32_t integrationMin = 1;
        std::int32_t maxMargin = 5;
        std::int32_t frameLengthLines = 1200;
        std::int32_t frameLengthLinesMax = 65534;
        double pixelClock = 1.62e8;
        std::int32_t lineLengthPck = 2248;
        double integrationMargin = 0.16;

        bool operator==(const Parameters&) const = default;
    };

    explicit ShutterSpec(const char* path);
    bool Load(const char* path) override;
    int GetType() const override { return EXPOSURE_TYPE_S01; }
    const Parameters& GetParameters() const { return params_; }

private:
    double LineTime() const override;
    exposure::DbLaw Law() const override;
    Exposure Apply(double lines, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    exposure::Code NominalCode() const;

    Parameters params_;
    exposure::ByteRegister integration_;
    exposure::ByteRegister frameLength_;
};

}  // namespace s01
