#include "exposure/s05.h"

namespace s05 {

using exposure::Clamp;
using exposure::Code;
using exposure::Near;

void ShutterSpec::Read(const exposure::ProfileSection& file)
{
    file.ReadInt("coarse_integration_time_min", params_.integrationMin);
    file.ReadInt("coarse_integration_time_max_margin", params_.maxMargin);
    file.ReadInt("coarse_integration_time_offset", params_.integrationOffset);
    file.ReadInt("frame_length_lines_min", params_.frameLengthMin);
    file.ReadInt("frame_length_lines_max", params_.frameLengthMax);
    file.ReadInt("line_length_pck", params_.lineLengthPck);
    file.ReadInt("pix_clock_freq", params_.pixelClock);
    file.ReadInt("pix_clock_freq_k", params_.pixelClockMultiplier);
    file.ReadDouble("i", params_.i);
    file.ReadRegisterBytes("coarse_integration_time", exposure::kFourByteKeys, integration_);
    file.ReadRegisterBytes("frame_length_lines", exposure::kFourByteKeys, frameLength_);
}

double ShutterSpec::LineTime() const
{
    // The clock product in 64 bits: 150 MHz times 16 already exceeds 32.
    const Code clock = Code{params_.pixelClock} * params_.pixelClockMultiplier;
    return params_.lineLengthPck / static_cast<double>(clock) * 1000.0;
}

double ShutterSpec::ReferenceLines() const
{
    return static_cast<double>(Code{params_.frameLengthMin} + params_.integrationOffset);
}

// The lines already include the offset o, so the reference is the only place
// o enters: the law stays the exact inverse of its own ToLines.
exposure::DbLaw ShutterSpec::Law() const
{
    return {ReferenceLines(), 0.0, params_.i};
}

exposure::FormulaShutter::Exposure ShutterSpec::Apply(double lines, exposure::RegisterWriter& registers) const
{
    const Parameters& p = params_;
    // The margin widens the upper limit: integration may exceed the frame.
    const double clamped = Clamp(lines, static_cast<double>(Code{p.integrationMin} + p.integrationOffset),
                                 static_cast<double>(Code{p.frameLengthMax} + p.integrationOffset + p.maxMargin));
    const Code t = Near(clamped - p.integrationOffset);
    const Code f = Clamp<Code>(t, p.frameLengthMin, p.frameLengthMax);
    registers.PutLowFirst(integration_, t, 4);
    registers.PutLowFirst(frameLength_, f, 4);
    return {static_cast<double>(p.integrationOffset + t), 1000.0 / (static_cast<double>(f) * LineTime())};
}

exposure::LimitValues ShutterSpec::Limits() const
{
    const Parameters& p = params_;
    return {static_cast<double>(Code{p.integrationMin} + p.integrationOffset), ReferenceLines(),
            static_cast<double>(Code{p.frameLengthMax} + p.maxMargin + p.integrationOffset)};
}

}  // namespace s05
