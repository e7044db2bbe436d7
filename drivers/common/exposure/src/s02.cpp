/*
 * Computes shutter settings for a sensor whose shutter register can count from either end of the
 * frame. Apply works with the exposure length e, derives the frame length from it, and converts e
 * to the register's counting direction only at the end. The exposure it returns is therefore the
 * same in both modes.
 */
#include "exposure/s02.h"

#include <algorithm>

namespace s02 {

using exposure::Clamp;
using exposure::Code;
using exposure::Near;

void ShutterSpec::Read(const exposure::ProfileSection& file)
{
    file.ReadFlag("shr_forbk", params_.fromFrameEnd);
    file.ReadInt("shr_min", params_.shrMin);
    file.ReadInt("shr_max_margin", params_.maxMargin);
    file.ReadInt("vmax", params_.vmax);
    file.ReadInt("vmax_max", params_.vmaxMax);
    file.ReadDouble("ck_pixel", params_.pixelClock);
    file.ReadInt("hmax", params_.hmax);
    file.ReadDouble("shr_margin", params_.shrMargin);
    file.ReadRegister("vmax", exposure::kLowHighKeys, vmax_);
    file.ReadRegister("shr", exposure::kLowHighKeys, shr_);
}

Code ShutterSpec::NominalCode() const
{
    return Code{params_.vmax} - params_.maxMargin;
}

double ShutterSpec::LineTime() const
{
    // A line lasts 2 * (hmax + 1) clocks, so hmax 1099 stands for 2200.
    return static_cast<double>(Code{2} * params_.hmax + 2) / params_.pixelClock * 1000.0;
}

exposure::DbLaw ShutterSpec::Law() const
{
    return {static_cast<double>(NominalCode()), params_.shrMargin};
}

exposure::FormulaShutter::Exposure ShutterSpec::Apply(double lines, exposure::RegisterWriter& registers) const
{
    const Parameters& p = params_;
    // This upper bound also limits the frame below, since e + maxMargin then cannot pass vmaxMax.
    const Code e = Clamp<Code>(Near(lines - p.shrMargin), p.shrMin, Code{p.vmaxMax} - p.maxMargin);
    const Code f = std::max<Code>(e + p.maxMargin, p.vmax);  // the frame grows without bound
    // Counted from the frame end, a longer exposure needs a smaller value: f = 1125 and e = 1000
    // give 126.
    const Code shutter = p.fromFrameEnd ? f - e + 1 : e;
    registers.PutLowFirst(vmax_, f, 2);
    registers.PutLowFirst(shr_, shutter, 2);
    // The frame lasts one line more than the code in f, hence f + 1 in the rate.
    return {static_cast<double>(e) + p.shrMargin, 1000.0 / (static_cast<double>(f + 1) * LineTime())};
}

exposure::LimitValues ShutterSpec::Limits() const
{
    const Parameters& p = params_;
    return {p.shrMin + p.shrMargin, static_cast<double>(NominalCode()) + p.shrMargin,
            static_cast<double>(Code{p.vmaxMax} - p.maxMargin) + p.shrMargin};
}

}  // namespace s02
