#pragma once

#include "exposure/configured_profile.h"
#include "exposure/formula_shutter.h"

namespace s03f {

struct Parameters {
    static constexpr const char* kSection = "shutter03F";
    static constexpr int kType = EXPOSURE_TYPE_S03F;

    std::int32_t vmax = 3120;
    std::int32_t hmax = 660;
    std::int32_t shs1Min = 8;
    std::int32_t maxMargin = 4;
    std::int32_t svsMax = 1023;
    std::int32_t spl1 = 0;
    std::int32_t inck = 72000000;  // input clock in hertz
    std::int32_t delta = 201;
    std::int32_t lowPower = 0;
    std::int32_t svrA = 1;
    std::int32_t svrB = 0;
    std::int32_t shrCoef = 1;
    std::int32_t k = 1;

    bool operator==(const Parameters&) const = default;
};

// The multi-frame shutter with a low-power mode, in which the frame count
// moves in steps of svr_a and the shutter in units of shr_coef.
class ShutterSpec final : public exposure::ConfiguredProfile<exposure::FormulaShutter, Parameters> {
public:
    explicit ShutterSpec(const char* path) { Load(path); }

    double MinimumLines() const;

private:
    void Read(const exposure::ProfileSection& file) override;
    // Values derived from the parameters. The integer-valued ones are held in
    // double: their products can exceed 64 bits with wild parameters.
    struct Derived {
        double lineTime = 0.0;
        double off = 0.0;          // delta / hmax, in lines
        double coefficient = 1.0;  // c: shutter unit in lines
        double svsLow = 0.0;       // a: lowest svs
        double svsHigh = 0.0;      // highest svs
        double period = 0.0;       // P: lines of the shortest accumulation
        exposure::Code shutterMax = 0;
    };

    double LineTime() const override;
    exposure::DbLaw Law() const override;
    Exposure Apply(double lines, exposure::RegisterWriter& registers) const override;
    exposure::LimitValues Limits() const override;
    Derived Derive() const;

    exposure::ByteRegister svs_;
    exposure::ByteRegister spl1_;
    exposure::ByteRegister shs1_;
    exposure::ByteRegister vmax_;
};

}  // namespace s03f
