/*
 * Sets gain through an attenuation code on top of a digital shift fixed by the profile. The
 * analogue gain is againgMax / code, so a smaller code means more gain.
 */
#include "exposure/g04.h"

#include <cmath>

namespace g04 {

using exposure::Clamp;
using exposure::Code;
using exposure::Db;
using exposure::Near;
using exposure::ShiftGainDb;

void GainSpec::Read(const exposure::ProfileSection& file)
{
    file.ReadInt("againg_min", params_.againgMin);
    file.ReadInt("againg_max", params_.againgMax);
    file.ReadInt("dgain", params_.dgain);
    file.ReadRegister("againg", exposure::kLowHighKeys, againg_);
}

exposure::FormulaGain::GainDb GainSpec::Apply(double requestDb, exposure::RegisterWriter& registers) const
{
    const Parameters& p = params_;
    const double digitalDb = ShiftGainDb(p.dgain);
    // The negative exponent inverts the ratio: with againgMax 1024 and no digital gain, 6.02 dB
    // gives code 512.
    const Code code = Clamp<Code>(Near(p.againgMax * std::pow(10.0, (requestDb - digitalDb) / -20.0)), p.againgMin,
                                  p.againgMax);
    registers.PutLowFirst(againg_, code, 2);
    return {-Db(static_cast<double>(code) / p.againgMax), digitalDb};
}

exposure::LimitValues GainSpec::Limits() const
{
    const Parameters& p = params_;
    const double digitalDb = ShiftGainDb(p.dgain);
    // The largest code adds 0 dB and so marks the minimum; the smallest code marks the maximum.
    return {digitalDb, 0.0, digitalDb - Db(static_cast<double>(p.againgMin) / p.againgMax)};
}

}  // namespace g04
