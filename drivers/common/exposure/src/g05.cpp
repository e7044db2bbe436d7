/*
 * Splits a gain request between an analogue code following a rational law and a digital code with
 * a fixed dB step. Apply settles the analogue code first, and Limits adds up both stages at their
 * range ends.
 */
#include "exposure/g05.h"

#include <cmath>

namespace g05 {

using exposure::Clamp;
using exposure::Code;
using exposure::Db;
using exposure::Near;

void GainSpec::Read(const exposure::ProfileSection& file)
{
    exposure::ReadRationalLaw(file, params_.law);
    file.ReadInt("APGC_min", params_.apgcMin);
    file.ReadInt("APGC_max", params_.apgcMax);
    file.ReadInt("DPGC_min", params_.dpgcMin);
    file.ReadInt("DPGC_max", params_.dpgcMax);
    file.ReadDouble("DPGC_step", params_.dpgcStep);
    file.ReadRegister("APGC", exposure::kLowHighKeys, apgc_);
    file.ReadRegisterField("DPGC_addr", dpgc_);
}

exposure::FormulaGain::GainDb GainSpec::Apply(double requestDb, exposure::RegisterWriter& registers) const
{
    const Parameters& p = params_;
    // The lowest digital gain is present in any setting, so the analogue stage is asked only for
    // the rest.
    const double factor = std::pow(10.0, (requestDb - p.dpgcMin * p.dpgcStep) / 20.0);
    const Code a = Clamp<Code>(Near(p.law.CodeFor(factor)), p.apgcMin, p.apgcMax);
    const double analogueDb = Db(p.law.Gain(a));
    // Measured from the analogue gain after rounding and clamping, so the digital code covers both
    // a request beyond the analogue range and the rounding error.
    const Code d = Clamp<Code>(Near((requestDb - analogueDb) / p.dpgcStep), p.dpgcMin, p.dpgcMax);

    registers.PutLowFirst(apgc_, a, 2);
    registers.Put(dpgc_, d);
    return {analogueDb, static_cast<double>(d) * p.dpgcStep};
}

exposure::LimitValues GainSpec::Limits() const
{
    const Parameters& p = params_;
    return {Db(p.law.Gain(p.apgcMin)) + p.dpgcMin * p.dpgcStep, 0.0,
            Db(p.law.Gain(p.apgcMax)) + p.dpgcMax * p.dpgcStep};
}

}  // namespace g05
