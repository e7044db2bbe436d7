/*
 * Turns a wanted exposure in lines into four register values and reports the exposure those values
 * give. Read fills params_ and the register fields, so it has to run before the other methods.
 * Derive works out the shared quantities anew at each call, so none of them can go stale. The
 * exposure is the accumulated lines less the shutter code times the coefficient, plus off: a
 * larger code means a shorter exposure.
 */
#include "exposure/s03f.h"

#include <algorithm>

namespace s03f {

using exposure::Clamp;
using exposure::Code;
using exposure::Near;
using exposure::Trunc;

void ShutterSpec::Read(const exposure::ProfileSection& file)
{
    file.ReadInt("vmax", params_.vmax);
    file.ReadInt("hmax", params_.hmax);
    file.ReadInt("shs1_min", params_.shs1Min);
    file.ReadInt("shs1_max_margin", params_.maxMargin);
    file.ReadInt("svs_max", params_.svsMax);
    file.ReadInt("spl1", params_.spl1);
    file.ReadInt("inck", params_.inck);
    file.ReadInt("delta", params_.delta);
    file.ReadInt("lowpower", params_.lowPower);
    file.ReadInt("svr_a", params_.svrA);
    file.ReadInt("svr_b", params_.svrB);
    file.ReadInt("shr_coef", params_.shrCoef);
    file.ReadInt("k", params_.k);
    file.ReadRegister("svs", exposure::kLowHighKeys, svs_);
    file.ReadRegister("spl1", exposure::kLowHighKeys, spl1_);
    file.ReadRegister("shs1", exposure::kLowHighKeys, shs1_);
    file.ReadRegister("vmax", exposure::kLowHighKeys, vmax_);
}

ShutterSpec::Derived ShutterSpec::Derive() const
{
    const Parameters& p = params_;
    Derived d;
    d.lineTime = static_cast<double>(p.hmax) * 1000.0 / p.inck;
    d.off = static_cast<double>(p.delta) / p.hmax;
    const double framesBase = static_cast<double>(Code{p.k} - p.spl1);
    if (p.lowPower == 0) {
        d.coefficient = 1.0;
        d.svsLow = 0.0;
        d.svsHigh = p.svsMax;
    } else {
        d.coefficient = p.shrCoef;
        d.svsLow = (1.0 - p.svrA) * p.svrB;
        // At least one step is taken, however small svsMax is. With framesBase 1, svsMax 10, svrA
        // 4 and svrB 2 there are Trunc(11 / 4) = 2 steps, and svsHigh is 4 * 2 + 2 = 10.
        const Code steps = std::max<Code>(1, Trunc((framesBase + p.svsMax) / p.svrA));
        d.svsHigh = static_cast<double>(p.svrA) * static_cast<double>(steps) + p.svrB;
    }
    d.period = (framesBase + d.svsLow) * p.vmax;
    // The bound comes from the period at svsLow, even when Apply settles on a longer one.
    d.shutterMax = Near(d.period / d.coefficient) - p.maxMargin;
    return d;
}

double ShutterSpec::LineTime() const
{
    return Derive().lineTime;
}

// With k = 1 this reference equals the nominal value of Limits.
exposure::DbLaw ShutterSpec::Law() const
{
    const Parameters& p = params_;
    const Derived d = Derive();
    // The reference takes one frame (the literal 1, not k), also in low-power mode.
    return {(d.svsLow - p.spl1 + 1.0) * p.vmax - p.shs1Min * d.coefficient + d.off};
}

double ShutterSpec::MinimumLines() const
{
    const Derived d = Derive();
    return d.period - static_cast<double>(d.shutterMax) * d.coefficient + d.off;
}

exposure::FormulaShutter::Exposure ShutterSpec::Apply(double lines, exposure::RegisterWriter& registers) const
{
    const Parameters& p = params_;
    const Derived d = Derive();
    const double x = p.shs1Min * d.coefficient + (lines - d.off);
    // x raised to a whole multiple of the period.
    const double periods = static_cast<double>(Trunc(x / d.period));
    // An exact multiple stays as it is; anything else goes up to the next one. With vmax 1000, k
    // 1, spl1 0, shs1Min 10, off 0 and no low power, 2500 lines give x = 2510 and raised = 3000,
    // then svs 2, accumulated 3000 and shutter 500.
    const double raised = x == periods * d.period ? static_cast<double>(Trunc(x))
                                                  : static_cast<double>(Trunc(x / d.period + 1.0)) * d.period;
    const double svs = Clamp(static_cast<double>(Trunc(raised / p.vmax)) - p.k + p.spl1, d.svsLow, d.svsHigh);
    const double accumulated = (static_cast<double>(Code{p.k} - p.spl1) + svs) * p.vmax;
    // Computed from the clamped svs, so a request beyond svsHigh ends at shs1Min, the longest
    // exposure.
    const Code shutter =
        Clamp<Code>(Near((accumulated - lines + d.off) / d.coefficient), p.shs1Min, d.shutterMax);

    const Code svsCode = Trunc(svs);
    registers.PutHighFirst(svs_, svsCode, 2);
    registers.PutHighFirst(spl1_, p.spl1, 2);
    registers.PutHighFirst(shs1_, shutter, 2);
    registers.PutHighFirst(vmax_, p.vmax, 2);
    // Uses the codes as written, so rounding and clamping show in the result.
    return {accumulated - static_cast<double>(shutter) * d.coefficient + d.off,
            (1000.0 / accumulated) / d.lineTime};
}

exposure::LimitValues ShutterSpec::Limits() const
{
    const Parameters& p = params_;
    const Derived d = Derive();
    const double longest = (static_cast<double>(Code{p.k} - p.spl1) + d.svsHigh) * p.vmax;
    return {MinimumLines(), d.period - p.shs1Min * d.coefficient + d.off,
            longest - p.shs1Min * d.coefficient + d.off};
}

}  // namespace s03f
