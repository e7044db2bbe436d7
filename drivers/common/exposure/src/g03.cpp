/*
 * Splits a gain request between analogue and digital codes that are both linear in dB, then writes
 * the two codes, their sum and values looked up from that sum. Read loads the steps, ranges and
 * lookup tables, and Apply uses them for the split. The extension registers depend on the sum
 * alone, not on how it was divided.
 */
#include "exposure/g03.h"

#include <string>

namespace g03 {

using exposure::Clamp;
using exposure::Code;
using exposure::Near;

void GainSpec::Read(const exposure::ProfileSection& file)
{
    file.ReadInt("again_min", params_.againMin);
    file.ReadInt("again_max", params_.againMax);
    file.ReadDouble("again_step", params_.againStep);
    file.ReadDouble("again_offset_dB", params_.againOffsetDb);
    file.ReadInt("dgain_min", params_.dgainMin);
    file.ReadInt("dgain_max", params_.dgainMax);
    file.ReadDouble("dgain_step", params_.dgainStep);
    file.ReadInt("gain_def", params_.gainDef);
    file.ReadRegisterField("again_addr", again_);
    file.ReadRegisterField("dgain_addr", dgain_);
    file.ReadRegister("gain", exposure::kLowHighKeys, gain_);
    for (std::size_t n = 0; n < extTables_.size(); ++n) {
        // One name serves two purposes: the bare key holds the lookup table text, while the
        // register address is read below from keys that add an ending to it. Without table text,
        // Load is not called.
        const std::string text = file.Value("gain_ext" + std::to_string(n + 1));
        if (!text.empty()) {
            extTables_[n].Load(text);
        }
    }
    for (std::size_t n = 0; n < ext_.size(); ++n) {
        file.ReadRegister("gain_ext" + std::to_string(n + 1), exposure::kLowHighKeys, ext_[n]);
    }
}

exposure::FormulaGain::GainDb GainSpec::Apply(double requestDb, exposure::RegisterWriter& registers) const
{
    const Parameters& p = params_;
    // Leaves room for the smallest digital gain and the fixed analogue offset, which are part of
    // the total whatever code is chosen.
    const Code a = Clamp<Code>(Near((requestDb - p.dgainMin * p.dgainStep - p.againOffsetDb) / p.againStep),
                               p.againMin, p.againMax);
    const double analogueDb = static_cast<double>(a) * p.againStep + p.againOffsetDb;
    // The remainder is taken from the rounded analogue gain, so digital steps also make up its
    // rounding. With steps of 0.3 and 0.1, no offset and a digital minimum of 0, 10 dB gives a =
    // 33 (9.9 dB), d = 1 and sum 34.
    const Code d = Clamp<Code>(Near((requestDb - analogueDb) / p.dgainStep), p.dgainMin, p.dgainMax);
    const Code sum = a + d;

    registers.Put(again_, a);
    registers.Put(dgain_, d);
    registers.PutLowFirst(gain_, sum, 2);
    for (std::size_t n = 0; n < ext_.size(); ++n) {
        registers.PutLowFirst(ext_[n], extTables_[n].Lookup(static_cast<int>(sum)), 2);
    }
    return {analogueDb, static_cast<double>(d) * p.dgainStep};
}

exposure::LimitValues GainSpec::Limits() const
{
    const Parameters& p = params_;
    return {p.againMin * p.againStep + p.againOffsetDb + p.dgainMin * p.dgainStep, 0.0,
            p.againMax * p.againStep + p.againOffsetDb + p.dgainMax * p.dgainStep};
}

}  // namespace g03
