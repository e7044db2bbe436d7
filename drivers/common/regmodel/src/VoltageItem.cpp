/*
 * Turns the comment of a voltage register line into a name, limits and a linear scale, and uses
 * them to convert between register codes and volts. CreateVoltageItem parses the comment and
 * attaches the result to the register item. CodeToVolts divides out the scale and offset that
 * VoltsToCode applies, and CheckVoltageRange corrects a voltage by its calibration entry before
 * comparing it with the limits.
 */
#include "regmodel/VoltageItem.h"

#include <cmath>
#include <string>
#include <vector>

#include "regmodel/CLocaleNumber.h"
#include "regmodel/VoltageUnitAdjuster.h"
#include "tq/win32/numbers.h"

namespace reg {

namespace {

// Fields of a voltage comment: split at blanks, tabs and the double-byte
// space, empty fields dropped.
std::vector<std::string> SplitVoltageComment(const std::string& comment)
{
    // The last entry is the field being filled; a separator opens a new one only when that is not
    // empty, so runs of blanks add nothing.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < comment.size(); ++i) {
        const bool doubleByteSpace = comment[i] == '\x81' && i + 1 < comment.size() && comment[i + 1] == '\x40';
        if (comment[i] == ' ' || comment[i] == '\t' || doubleByteSpace) {
            if (doubleByteSpace) ++i;
            if (!fields.back().empty()) fields.emplace_back();
        } else {
            fields.back() += comment[i];
        }
    }
    if (fields.back().empty()) fields.pop_back();
    return fields;
}

CString LabelOf(const std::string& field)
{
    CString label(field);
    const std::size_t slashes = field.find_first_not_of('/');
    label = label.Mid(slashes == std::string::npos ? label.GetLength() : static_cast<int>(slashes));
    label.TrimRight(":");
    label.Trim(" ");
    return label;
}

void CheckFlag(std::size_t bit)
{
    if (bit >= CVoltageItem::kFlagCount) ThrowBadBitPosition();
}

}  // namespace

void CVoltageItem::SetFlag(std::size_t bit)
{
    CheckFlag(bit);
    m_flags.set(bit);
}

void CVoltageItem::ResetFlag(std::size_t bit)
{
    CheckFlag(bit);
    m_flags.reset(bit);
}

bool CVoltageItem::TestFlag(std::size_t bit) const
{
    CheckFlag(bit);
    return m_flags.test(bit);
}

bool CVoltageItem::Parse(const IRegisterItem& item)
{
    const std::vector<std::string> fields = SplitVoltageComment(item.GetComment(true).str());
    // Wants a lone "#", then name, minimum, maximum, scale and offset: "# VDD 1.0 3.3 400 0" just
    // passes, while "#VDD 1.0 3.3 400 0" has five fields and fails. A refusal comes before any
    // member is changed.
    if (fields.size() < 6 || fields[0] != "#" || item.GetAddressCount() == 0) return false;
    m_name = CString(fields[1]);
    m_label = fields.size() == 6 ? item.GetName(false) : LabelOf(fields[6]);
    m_minimum = ReadCLocaleDouble(fields[2]);
    m_maximum = ReadCLocaleDouble(fields[3]);
    m_scale = ReadCLocaleDouble(fields[4]);
    m_offset = ReadCLocaleDouble(fields[5]);
    // Needs the scale and offset set just above: code 800 with scale 400 and offset 0 gives 2.0 V.
    m_voltage = m_initialVoltage = CodeToVolts(*this, item.GetValue());
    // Addresses pair up by their low byte: 1 and 2 give channel 0, 3 and 4 give channel 1. Low
    // byte 0 wraps round to 0x7FFFFFFF, which lies beyond the calibration table.
    m_channelIndex = ((item.GetAddress(0)->GetAddress() & 0xFF) - 1u) >> 1;
    m_flags.reset();
    return true;
}

bool CreateVoltageItem(CRegisterItem& item)
{
    // The old voltage goes first, so an item whose comment is refused is left with none.
    item.SetVoltage(nullptr);
    if (item.GetKind() != kVoltageRegisterLine) return false;
    auto voltage = std::make_shared<CVoltageItem>();
    if (!voltage->Parse(item)) return false;
    item.SetVoltage(std::move(voltage));
    return true;
}

double CodeToVolts(const IVoltageItem& voltage, std::uint32_t code)
{
    return (static_cast<double>(code) - voltage.GetOffset()) / voltage.GetScale();
}

std::int32_t VoltsToCode(const IVoltageItem& voltage, double volts)
{
    // Adding 0.5 before the floor rounds to the nearest code, with halves going up.
    return tq::win32::to_int32_or_min(std::floor(voltage.GetScale() * volts + voltage.GetOffset() + 0.5));
}

bool CheckVoltageRange(const IVoltageItem& voltage, double& volts, const CVoltageUnitAdjuster& adjuster)
{
    const std::uint32_t channel = voltage.GetChannelIndex();
    if (adjuster.m_valid && channel < CVoltageUnitAdjuster::kEntryCount) {
        // A blank calibration area (slope 0) corrects nothing.
        const CalibrationEntry& entry = adjuster.m_entries[channel];
        // The corrected value goes back to the caller through volts, even when the range check
        // below fails.
        if (entry.slope != 0) volts = (volts - entry.offset) / entry.slope;
    }
    if (!std::isfinite(volts)) return false;
    // Value and limits are all cut to whole millivolts, so 3.3004 V still passes a maximum of 3.3
    // V.
    const double millivolts = std::floor(volts * 1000);
    return millivolts >= std::floor(voltage.GetMinimum() * 1000) &&
           millivolts <= std::floor(voltage.GetMaximum() * 1000);
}

}  // namespace reg
