/*
 * Describes a shutter whose exposure in lines ends up in two registers: the private overrides
 * supply the line time, dB law, limits and register codes, and outside code reaches them only
 * through the base classes.
 */
#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_shutter.h"

namespace s01 {

struct Parameters {
    static constexpr const char* kSection = "shutter01";
    static constexpr int kType = EXPOSURE_TYPE_S01;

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

// Coarse integration time and frame length lines.
class ShutterSpec final : public exposure::ConfiguredProfile<exposure::FormulaShutter, Parameters> {
public:
    // Loading waits for this constructor's body, where the members already hold their defaults and
    // virtual calls reach the overrides below.
    explicit ShutterSpec(const char* path) { Load(path); }

private:
    void Read(const exposure::ProfileSection& file) override;
    double LineTime() const override;
    exposure::DbLaw Law() const override;
    Exposure Apply(double lines, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    exposure::Code NominalCode() const;

    exposure::ByteRegister integration_;
    exposure::ByteRegister frameLength_;
};

}  // namespace s01
