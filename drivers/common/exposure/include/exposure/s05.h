#pragma once

#include "exposure/formula_shutter.h"

namespace s05 {

// Coarse integration time and frame length lines in four-byte registers,
// with a dB scale of i log10.
class ShutterSpec final : public exposure::FormulaShutter {
public:
    struct Parameters {
        std::int32_t integrationMin = 0;
        std::int32_t maxMargin = 0;
        std::int32_t integrationOffset = 0;  // o
        std::int32_t frameLengthMin = 0;
        std::int32_t frameLengthMax = 1;
        std::int32_t lineLengthPck = 1;
        std::int32_t pixelClock = 1;
        std::int32_t pixelClockMultiplier = 1;
        double i = 20.0;  // dB scale factor

        bool operator==(const Parameters&) const = default;
    };

    explicit ShutterSpec(const char* path);
    bool Load(const char* path) override;
    int GetType() const override { return EXPOSURE_TYPE_S05; }
    const Parameters& GetParameters() const { return params_; }

private:
    double LineTime() const override;
    exposure::DbLaw Law() const override;
    Exposure Apply(double lines, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    double ReferenceLines() const;

    Parameters params_;
    exposure::ByteRegister integration_;
    exposure::ByteRegister frameLength_;
};

}  // namespace s05
