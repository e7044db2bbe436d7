/*
 * Maps a gain request in dB to a single register code with a fixed dB step, and reports no
 * separate digital part.
 */
#include "exposure/g02.h"

namespace g02 {

using exposure::Clamp;
using exposure::Code;
using exposure::Near;

void GainSpec::Read(const exposure::ProfileSection& file)
{
    file.ReadInt("apgc_min", params_.apgcMin);
    file.ReadInt("apgc_max", params_.apgcMax);
    file.ReadDouble("apgc_step", params_.apgcStep);
    file.ReadInt("gain_mode", params_.gainMode);
    file.ReadRegisterField("apgc_addr", apgc_);
}

exposure::FormulaGain::GainDb GainSpec::Apply(double requestDb, exposure::RegisterWriter& registers) const
{
    // With a step of 0.3, a request of 10 dB gives 33.3 and code 33, so the gain reported is 9.9
    // dB, not 10.
    const Code code = Clamp<Code>(Near(requestDb / params_.apgcStep), params_.apgcMin, params_.apgcMax);
    registers.Put(apgc_, code);
    return {static_cast<double>(code) * params_.apgcStep, 0.0};
}

exposure::LimitValues GainSpec::Limits() const
{
    return {params_.apgcMin * params_.apgcStep, 0.0, params_.apgcMax * params_.apgcStep};
}

}  // namespace g02
