/*
 * Splits a gain request between a digital gain in powers of two and an analogue code following a
 * rational law. Unlike a split that fixes the analogue code first, Apply picks the shift and then
 * lets the analogue code supply the difference. The extension registers take values looked up from
 * the analogue code.
 */
#include "exposure/g06.h"

#include <cmath>
#include <string>

namespace g06 {

using exposure::Clamp;
using exposure::Code;
using exposure::Db;
using exposure::Near;
using exposure::ShiftGainDb;

namespace {
// Each name is both the key of a lookup table and the stem of its register keys. The loops in Read
// index this list by table and by register, so neither array may outgrow it.
const char* const kExtNames[] = {"apgc01", "apgc02"};
}

void GainSpec::Read(const exposure::ProfileSection& file)
{
    exposure::ReadRationalLaw(file, params_.law);
    file.ReadInt("apgc_min", params_.apgcMin);
    file.ReadInt("apgc_max", params_.apgcMax);
    file.ReadInt("dpgc_min", params_.dpgcMin);
    file.ReadInt("dpgc_max", params_.dpgcMax);
    file.ReadRegister("apgc", exposure::kFourByteKeys, apgc_);
    file.ReadRegister("dpgc", exposure::kFourByteKeys, dpgc_);
    for (std::size_t n = 0; n < extTables_.size(); ++n) {
        const std::string text = file.Value(kExtNames[n]);
        if (!text.empty()) {
            extTables_[n].Load(text);
        }
    }
    for (std::size_t n = 0; n < ext_.size(); ++n) {
        file.ReadRegister(kExtNames[n], exposure::kFourByteKeys, ext_[n]);
    }
}

exposure::FormulaGain::GainDb GainSpec::Apply(double requestDb, exposure::RegisterWriter& registers) const
{
    const Parameters& p = params_;
    const double fullAnalogueDb = Db(p.law.Gain(p.apgcMax));
    // With 30 dB of full analogue gain and shifts 0 to 4, a 40 dB request exceeds 30 and 36.02 but
    // not 42.04, so the shift is 2. When even the largest shift is exceeded the helper returns one
    // more than it, which the clamp brings back.
    const Code shift =
        Clamp<Code>(exposure::ChooseDigitalShift(requestDb, fullAnalogueDb, p.dpgcMin, p.dpgcMax), p.dpgcMin,
                    p.dpgcMax);
    const double digitalDb = ShiftGainDb(static_cast<std::int32_t>(shift));
    // In that example the shift gives 12.04 dB and the analogue code is asked for the remaining
    // 27.96 dB.
    const double factor = std::pow(10.0, (requestDb - digitalDb) / 20.0);
    const Code a = Clamp<Code>(Near(p.law.CodeFor(factor)), p.apgcMin, p.apgcMax);

    registers.PutLowFirst(apgc_, a, 4);
    registers.PutLowFirst(dpgc_, shift, 4);
    for (std::size_t n = 0; n < ext_.size(); ++n) {
        registers.PutLowFirst(ext_[n], extTables_[n].Lookup(static_cast<int>(a)), 4);
    }
    return {Db(p.law.Gain(a)), digitalDb};
}

exposure::LimitValues GainSpec::Limits() const
{
    const Parameters& p = params_;
    return {ShiftGainDb(p.dpgcMin) + Db(p.law.Gain(p.apgcMin)), 0.0,
            ShiftGainDb(p.dpgcMax) + Db(p.law.Gain(p.apgcMax))};
}

}  // namespace g06
