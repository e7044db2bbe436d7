/*
 * Splits a gain request in dB between an analogue code that follows a rational law and a digital
 * code counted in 1/256 steps. Read supplies the ranges, law constants and register addresses that
 * Apply and Limits work with. Apply fills the analogue range first, gives the digital code what is
 * left, and returns the dB reached by each part.
 */
#include "exposure/g01.h"

#include <cmath>

namespace g01 {

using exposure::Clamp;
using exposure::Code;
using exposure::Db;
using exposure::Near;

void GainSpec::Read(const exposure::ProfileSection& file)
{
    exposure::ReadRationalLaw(file, params_.law);
    file.ReadInt("analogue_gain_code_global_min", params_.analogueMin);
    file.ReadInt("analogue_gain_code_global_max", params_.analogueMax);
    file.ReadInt("digital_gain_code_h_min", params_.digitalHighMin);
    file.ReadInt("digital_gain_code_h_max", params_.digitalHighMax);
    file.ReadInt("digital_gain_code_l_min", params_.digitalLowMin);
    file.ReadInt("digital_gain_code_l_max", params_.digitalLowMax);
    file.ReadRegister("analogue_gain_code_global", exposure::kLowHighKeys, analogue_);
    // Key order of the file; the entries list whiteR before whiteB.
    file.ReadRegister("digital_gain_greenR", exposure::kLowHighKeys, digital_[0]);
    file.ReadRegister("digital_gain_red", exposure::kLowHighKeys, digital_[1]);
    file.ReadRegister("digital_gain_blue", exposure::kLowHighKeys, digital_[2]);
    file.ReadRegister("digital_gain_greenB", exposure::kLowHighKeys, digital_[3]);
    file.ReadRegister("digital_gain_whiteB", exposure::kLowHighKeys, digital_[5]);
    file.ReadRegister("digital_gain_whiteR", exposure::kLowHighKeys, digital_[4]);
}

Code GainSpec::DigitalMin() const
{
    // The limits arrive as separate high and low bytes: high 1 and low 0 make 256, a gain of 1.0
    // or 0 dB.
    return Code{256} * params_.digitalHighMin + params_.digitalLowMin;
}

Code GainSpec::DigitalMax() const
{
    return Code{256} * params_.digitalHighMax + params_.digitalLowMax;
}

exposure::FormulaGain::GainDb GainSpec::Apply(double requestDb, exposure::RegisterWriter& registers) const
{
    const exposure::RationalLaw& law = params_.law;
    const Code dmin = DigitalMin();
    const Code dmax = DigitalMax();
    // The digital stage never goes below dmin, so its gain is taken off before the analogue code
    // is computed; otherwise the total would overshoot by that amount.
    const double factor = std::pow(10.0, (requestDb - Db(static_cast<double>(dmin) / 256.0)) / 20.0);
    const Code a = Clamp<Code>(Near(law.CodeFor(factor)), params_.analogueMin, params_.analogueMax);
    const double analogueDb = Db(law.Gain(a));
    // The digital code only covers what the request exceeds the full analogue range.
    const double covered = std::max(analogueDb, Db(law.Gain(params_.analogueMax)));
    // With an analogue maximum of 16x (24.08 dB), a 30 dB request leaves 5.92 dB, a factor of
    // 1.976 and so code 506. Requests inside the analogue range give a factor of at most 1.
    const Code d = Clamp<Code>(Near(256.0 * std::pow(10.0, (requestDb - covered) / 20.0)), dmin, dmax);

    registers.PutHighFirst(analogue_, a, 2);
    // The channels share one code and go out in index order, so whiteR (4) precedes whiteB (5)
    // although it is read later.
    for (const exposure::ByteRegister& channel : digital_) {
        registers.PutHighFirst(channel, d, 2);
    }
    return {analogueDb, Db(static_cast<double>(d) / 256.0)};
}

exposure::LimitValues GainSpec::Limits() const
{
    const exposure::RationalLaw& law = params_.law;
    return {Db(law.Gain(params_.analogueMin)) + Db(static_cast<double>(DigitalMin()) / 256.0), 0.0,
            Db(law.Gain(params_.analogueMax)) + Db(static_cast<double>(DigitalMax()) / 256.0)};
}

}  // namespace g01
