/*
 * Realises an exposure with a start line inside a frame and lengthens the frame when the shortest
 * one is too small. Read supplies the numbers and registers; Apply picks the start, then the
 * frame, and reports the lines they really give.
 */
#include "exposure/s04.h"

namespace s04 {

using exposure::Clamp;
using exposure::Code;
using exposure::Near;

namespace {
// Three suffixes, matching the 3 that Apply passes for both registers. The middle one differs in
// case between the two lists, so they cannot be merged.
const char* const kVmaxKeys[] = {"_addr_l", "_addr_M", "_addr_h"};
const char* const kShs1Keys[] = {"_addr_l", "_addr_m", "_addr_h"};
}  // namespace

void ShutterSpec::Read(const exposure::ProfileSection& file)
{
    file.ReadInt("vmax", params_.vmax);
    file.ReadInt("vmax_max", params_.vmaxMax);
    file.ReadInt("hmax", params_.hmax);
    file.ReadInt("shs1_min", params_.shs1Min);
    file.ReadInt("shs1_max_margin", params_.maxMargin);
    file.ReadInt("shs1_offset", params_.shs1Offset);
    file.ReadDouble("h", params_.h);
    file.ReadDouble("t_offset", params_.tOffset);
    file.ReadRegister("vmax", kVmaxKeys, vmax_);
    file.ReadRegister("shs1", kShs1Keys, shs1_);
}

double ShutterSpec::ReferenceLines() const
{
    return static_cast<double>(Code{params_.vmax} - params_.shs1Offset) + params_.tOffset;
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
    const double offsetLines = p.shs1Offset + lines;
    const Code start =
        Clamp<Code>(Near(p.vmax - offsetLines + p.tOffset), p.shs1Min, Code{p.vmax} - p.maxMargin);
    // Needs the clamped start. With vmax 1000, shs1Offset 1, tOffset 0 and shs1Min 5, 2000 lines
    // give start 5 and frame 2006, while 200 lines give start 799 and frame 1000.
    const Code frame =
        Clamp<Code>(Near(offsetLines - p.tOffset + static_cast<double>(start)), p.vmax, p.vmaxMax);
    registers.PutHighFirst(vmax_, frame, 3);
    registers.PutHighFirst(shs1_, start, 3);
    return {static_cast<double>(frame - p.shs1Offset - start) + p.tOffset,
            1000.0 / (static_cast<double>(frame) * p.h)};
}

exposure::LimitValues ShutterSpec::Limits() const
{
    const Parameters& p = params_;
    // The shortest exposure has the latest start, vmax - maxMargin, so vmax cancels out.
    return {static_cast<double>(Code{p.maxMargin} - p.shs1Offset) + p.tOffset,
            static_cast<double>(Code{p.vmax} - p.shs1Min - p.shs1Offset) + p.tOffset,
            static_cast<double>(Code{p.vmaxMax} - p.shs1Min - p.shs1Offset) + p.tOffset};
}

}  // namespace s04
