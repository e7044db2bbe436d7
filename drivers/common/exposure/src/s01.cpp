/*
 * Computes shutter settings for a sensor that takes the integration time and the frame length as
 * line counts. Read loads the timing parameters; Apply rounds the request to an integration code
 * and lengthens the frame when the exposure no longer fits. LineTime and Law supply the
 * conversions to time and dB.
 */
#include "exposure/s01.h"

namespace s01 {

using exposure::Clamp;
using exposure::Code;
using exposure::Near;

void ShutterSpec::Read(const exposure::ProfileSection& file)
{
    file.ReadInt("coarse_integration_time", params_.coarseIntegrationTime);
    file.ReadInt("coarse_integration_time_min", params_.integrationMin);
    file.ReadInt("coarse_integration_time_max_margin", params_.maxMargin);
    file.ReadInt("frame_length_lines", params_.frameLengthLines);
    file.ReadInt("frame_length_lines_max", params_.frameLengthLinesMax);
    file.ReadDouble("ck_pixel", params_.pixelClock);
    file.ReadInt("line_length_pck", params_.lineLengthPck);
    file.ReadDouble("coarse_integration_time_margin", params_.integrationMargin);
    file.ReadRegister("coarse_integration_time", exposure::kLowHighKeys, integration_);
    file.ReadRegister("frame_length_lines", exposure::kLowHighKeys, frameLength_);
}

Code ShutterSpec::NominalCode() const
{
    return Code{params_.frameLengthLines} - params_.maxMargin;
}

double ShutterSpec::LineTime() const
{
    // The factor 1000 gives milliseconds for a clock in hertz: 1000 pixels at 100,000,000 Hz take
    // 0.01 ms.
    return params_.lineLengthPck * 1000.0 / params_.pixelClock;
}

exposure::DbLaw ShutterSpec::Law() const
{
    // With the nominal code as reference, the nominal exposure from Limits is exactly 0 dB.
    return {static_cast<double>(NominalCode()), params_.integrationMargin};
}

exposure::FormulaShutter::Exposure ShutterSpec::Apply(double lines, exposure::RegisterWriter& registers) const
{
    const Parameters& p = params_;
    // The upper bound keeps maxMargin lines free, so the frame length needed below stays within
    // its maximum.
    const Code e = Clamp<Code>(Near(lines - p.integrationMargin), p.integrationMin,
                               Code{p.frameLengthLinesMax} - p.maxMargin);
    // With a frame of 1100 lines and a margin of 10, code 500 keeps 1100 while code 1500 needs
    // 1510, which lowers the frame rate.
    const Code f = Clamp<Code>(e + p.maxMargin, p.frameLengthLines, p.frameLengthLinesMax);
    registers.PutHighFirst(integration_, e, 2);
    registers.PutHighFirst(frameLength_, f, 2);
    return {static_cast<double>(e) + p.integrationMargin, 1000.0 / (static_cast<double>(f) * LineTime())};
}

exposure::LimitValues ShutterSpec::Limits() const
{
    const Parameters& p = params_;
    return {p.integrationMin + p.integrationMargin, static_cast<double>(NominalCode()) + p.integrationMargin,
            static_cast<double>(Code{p.frameLengthLinesMax} - p.maxMargin) + p.integrationMargin};
}

}  // namespace s01
