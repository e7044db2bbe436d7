/*
 * Computes shutter settings for exposures that may span several frames. The exposure in lines is
 * the frame count times the frame length, less the start line and its offset, plus a fixed time
 * offset. Apply solves this first for the start line at the normal frame length, then for the
 * frame length with that start line. Only those two codes vary with the request; svs and spl1 are
 * written as configured.
 */
#include "exposure/s03.h"

namespace s03 {

using exposure::Clamp;
using exposure::Code;
using exposure::Near;

void ShutterSpec::Read(const exposure::ProfileSection& file)
{
    file.ReadInt("vmax", params_.vmax);
    file.ReadInt("vmax_max", params_.vmaxMax);
    file.ReadInt("shs1_min", params_.shs1Min);
    file.ReadInt("shs1_max_margin", params_.maxMargin);
    file.ReadInt("shs1_offset", params_.shs1Offset);
    file.ReadInt("svs", params_.svs);
    file.ReadInt("spl1", params_.spl1);
    file.ReadDouble("h", params_.h);
    file.ReadDouble("t_offset", params_.tOffset);
    file.ReadRegister("vmax", exposure::kFourByteKeys, vmax_);
    file.ReadRegister("svs", exposure::kFourByteKeys, svs_);
    file.ReadRegister("shs1", exposure::kFourByteKeys, shs1_);
    file.ReadRegister("spl1", exposure::kFourByteKeys, spl1_);
}

double ShutterSpec::OffsetLines() const
{
    // Dividing by the line time h expresses the time offset in lines, the unit of the other terms.
    return params_.tOffset / params_.h;
}

double ShutterSpec::ReferenceLines() const
{
    return static_cast<double>(Code{params_.vmax} - params_.shs1Offset) + OffsetLines();
}

double ShutterSpec::Frames() const
{
    // In double: a frame count times a frame length can exceed 64 bits.
    return static_cast<double>(Code{params_.svs} - params_.spl1 + 1);
}

double ShutterSpec::LineTime() const
{
    return params_.h;
}

exposure::DbLaw ShutterSpec::Law() const
{
    return {ReferenceLines()};
}

exposure::FormulaShutter::Exposure ShutterSpec::Apply(double lines, exposure::RegisterWriter& registers) const
{
    const Parameters& p = params_;
    const double n = Frames();
    const double off = OffsetLines();
    // A longer exposure needs an earlier start. With one frame of 1000 lines and no offsets, 400
    // lines start at 600.
    const Code start =
        Clamp<Code>(Near(p.vmax * n - lines + off - p.shs1Offset), p.shs1Min, Code{p.vmax} - p.maxMargin);
    // The frame length that holds the exposure.
    const Code frame =
        Clamp<Code>(Near((static_cast<double>(p.shs1Offset + start) + lines - off) / n), p.vmax, p.vmaxMax);
    // For 1500 lines in that example and an shs1Min of 10, the start stops at 10 and the frame
    // grows to 1510, so 1510 - 10 again gives 1500.
    registers.PutHighFirst(vmax_, frame, 4);
    registers.PutHighFirst(svs_, p.svs, 4);
    registers.PutHighFirst(shs1_, start, 4);
    registers.PutHighFirst(spl1_, p.spl1, 4);
    return {n * static_cast<double>(frame) - static_cast<double>(p.shs1Offset + start) + off,
            1000.0 / (static_cast<double>(frame) * p.h)};
}

exposure::LimitValues ShutterSpec::Limits() const
{
    const Parameters& p = params_;
    const double n = Frames();
    const double off = OffsetLines();
    // The minimum takes the latest start, vmax - maxMargin, which cancels one vmax and leaves n -
    // 1 frames. The other two take the earliest start, with the normal and the longest frame.
    return {(n - 1.0) * p.vmax - static_cast<double>(Code{p.shs1Offset} - p.maxMargin) + off,
            n * p.vmax - static_cast<double>(Code{p.shs1Offset} + p.shs1Min) + off,
            n * p.vmaxMax - static_cast<double>(Code{p.shs1Offset} + p.shs1Min) + off};
}

}  // namespace s03
