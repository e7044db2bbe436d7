/*
 * Splits a gain request between two stages whose dB laws come from the profile: i scales the
 * logarithm, while j and k turn a digital code into a factor. Apply clamps in dB and only then
 * inverts the laws to get codes, with the analogue stage filled first.
 */
#include "exposure/g07.h"

#include <algorithm>
#include <cmath>

namespace g07 {

using exposure::Clamp;
using exposure::Code;
using exposure::Near;

void GainSpec::Read(const exposure::ProfileSection& file)
{
    exposure::ReadRationalLaw(file, params_.law);
    file.ReadInt("APGC_min", params_.apgcMin);
    file.ReadInt("APGC_max", params_.apgcMax);
    file.ReadInt("DPGC_min", params_.dpgcMin);
    file.ReadInt("DPGC_max", params_.dpgcMax);
    file.ReadDouble("i", params_.i);
    file.ReadDouble("j", params_.j);
    file.ReadDouble("k", params_.k);
    // Only the per-byte keys are read for these registers; a combined address key is not
    // consulted.
    file.ReadRegisterBytes("APGC", exposure::kFourByteKeys, apgc_);
    file.ReadRegisterBytes("DPGC", exposure::kFourByteKeys, dpgc_);
}

double GainSpec::AnalogueDb(Code code) const
{
    return params_.i * std::log10(params_.law.Gain(code));
}

double GainSpec::DigitalDb(Code code) const
{
    return params_.i * std::log10(static_cast<double>(code) / params_.j + params_.k);
}

exposure::FormulaGain::GainDb GainSpec::Apply(double requestDb, exposure::RegisterWriter& registers) const
{
    const Parameters& p = params_;
    const double fullAnalogueDb = AnalogueDb(p.apgcMax);
    // Clamping the gain here is what keeps the analogue code in range, as the code itself is not
    // clamped after rounding.
    const double target = Clamp(requestDb - DigitalDb(p.dpgcMin), AnalogueDb(p.apgcMin), fullAnalogueDb);
    const Code a = Near(p.law.CodeFor(std::pow(10.0, target / p.i)));
    const double analogueDb = AnalogueDb(a);
    // The digital dB stays the clamped request, not the value of the rounded code.
    const double digitalDb = Clamp(requestDb - std::max(analogueDb, fullAnalogueDb), DigitalDb(p.dpgcMin),
                                   DigitalDb(p.dpgcMax));
    // Inverts DigitalDb: with i = 20, j = 64 and k = 1, 6.02 dB is a factor of 2 and gives code
    // 64.
    const Code d = Near((std::pow(10.0, digitalDb / p.i) - p.k) * p.j);

    registers.PutLowFirst(apgc_, a, 4);
    registers.PutLowFirst(dpgc_, d, 4);
    return {analogueDb, digitalDb};
}

exposure::LimitValues GainSpec::Limits() const
{
    const Parameters& p = params_;
    return {AnalogueDb(p.apgcMin) + DigitalDb(p.dpgcMin), 0.0, AnalogueDb(p.apgcMax) + DigitalDb(p.dpgcMax)};
}

}  // namespace g07
