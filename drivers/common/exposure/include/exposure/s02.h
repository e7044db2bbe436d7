#pragma once

#include "exposure/formula_shutter.h"

namespace s02 {

// Shutter register counted from the end of the frame (shr_forbk) or from its
// start.
class ShutterSpec final : public exposure::FormulaShutter {
public:
    struct Parameters {
        bool fromFrameEnd = true;  // "shr_forbk"
        std::int32_t shrMin = 1;
        std::int32_t maxMargin = 2;
        std::int32_t vmax = 2509;
        std::int32_t vmaxMax = 65534;
        double pixelClock = 1.296e8;
        std::int32_t hmax = 1719;
        double shrMargin = -0.23;

        bool operator==(const Parameters&) const = default;
    };

    explicit ShutterSpec(const char* path);
    bool Load(const char* path) override;
    int GetType() const override { return EXPOSURE_TYPE_S02; }
    const Parameters& GetParameters() const { return params_; }

private:
    double LineTime() const override;
    exposure::DbLaw Law() const override;
    Exposure Apply(double lines, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    exposure::Code NominalCode() const;

    Parameters params_;
    exposure::ByteRegister vmax_;
    exposure::ByteRegister shr_;
};

}  // namespace s02
