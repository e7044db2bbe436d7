/*
 * Sets the data phase of the receiver lanes from a macro call. The arguments are a lane count and
 * phases in a logical order; a table row turns that order into lane numbers, the board's adjust
 * value is added per lane, and four board commands send all sixteen lanes. The data type has to be
 * set by com.data_type() first, because its AV-format option decides which half of the table
 * applies.
 */
#include <array>

#include "ComCommands.h"
#include "DataTypeCode.h"
#include "KiteCommandLookup.h"
#include "KiteMacroCommon.h"
#include "kite1usb/BoardModuleIF.h"

using namespace kite_macro;

namespace {

constexpr std::uint32_t kLaneCount = 16;

// The receiver lanes, in argument order, of each lane count; the second
// half serves codes with the AV-format option.
struct LaneRow
{
    std::uint32_t lanes;
    // Only the first `lanes` entries count; the rest are zero-filled and must not be taken for
    // lane 0.
    std::array<std::uint8_t, kLaneCount> order;
};
constexpr LaneRow kLaneTable[] = {
    {1, {10}},
    {2, {10, 4}},
    {4, {2, 10, 4, 9}},
    {6, {11, 2, 10, 4, 9, 8}},
    {8, {1, 11, 2, 10, 4, 9, 8, 6}},
    {10, {1, 11, 2, 3, 10, 4, 5, 9, 8, 6}},
    {16, {1, 11, 2, 3, 10, 4, 5, 9, 8, 6, 0, 12, 13, 7, 14, 15}},
    {1, {10}},
    {2, {10, 4}},
    {4, {10, 4, 3, 5}},
    {6, {10, 4, 3, 5, 2, 9}},
    {8, {10, 4, 3, 5, 2, 9, 11, 8}},
    {10, {10, 4, 3, 5, 2, 9, 11, 8, 1, 6}},
    {16, {10, 4, 3, 5, 2, 9, 11, 8, 1, 6, 0, 12, 13, 7, 14, 15}},
};
// Both halves need the same lane counts in the same order, since a row is moved to its counterpart
// by adding this number.
constexpr std::size_t kRowsPerHalf = std::size(kLaneTable) / 2;
constexpr std::uint32_t kMainGroupOnlyFeature = 2;  // board feature: outside the KITE2..KITE3 group
constexpr std::uint32_t kPhaseAdjustTable = 6;
constexpr std::uint32_t kPhaseMask = 63;
// The lane count (1..16) and 1 to 16 phases of any value; phases not given
// stay 0.
bool ReadPhaseArgs(CMacroPropertyIF* call, std::int32_t* values)
{
    // The lane count and the number of phases are not compared: surplus phases are ignored, and a
    // missing one counts as 0 before the adjustment.
    const auto count = ArgCount(*call, 2, 1 + kLaneCount);
    if (!count || !ReadIntArg(*call, 0, {1, kLaneCount}, values[0])) return false;
    for (std::uint32_t i = 1; i < *count; ++i) {
        if (!ReadIntArg(*call, i, kAnyValue, values[i])) return false;
    }
    return true;
}

// The first-half row of a lane count, or none.
const LaneRow* RowOf(std::uint32_t lanes)
{
    for (std::size_t row = 0; row < kRowsPerHalf; ++row) {
        if (kLaneTable[row].lanes == lanes) return &kLaneTable[row];
    }
    return nullptr;
}

}  // namespace

CMacroCategoryCmdCom_AvfmtDataPhase::CMacroCategoryCmdCom_AvfmtDataPhase(CBoardModuleIF* board)
    : KiteCommand("com", "avfmt_data_phase", false, false), m_board(board)
{
}

bool CMacroCategoryCmdCom_AvfmtDataPhase::vfRun(CMacroPropertyIF* call)
{
    if (m_board->IsSupported(kMainGroupOnlyFeature)) {
        return Fail(*call, "Can't use com.avfmt_data_phase command on KITE2/KITE-mini/KITE-mini2");
    }
    std::int32_t values[1 + kLaneCount] = {};
    if (!ReadPhaseArgs(call, values) || !call->vfCheckNoAssignedValue(false)) return false;
    const LaneRow* row = RowOf(static_cast<std::uint32_t>(values[0]));
    // Counts such as 3 or 12 pass the range check but have no row, so they end here.
    if (row == nullptr)
        return FailResult(*call, "com.avfmt_data_phase() argument error. (argument[0] is out of range.)");
    const auto* dataType = FindCommand<CMacroCategoryCmdCom_DataType>(*this, "com", "data_type");
    if (dataType == nullptr || dataType->GetDataType() == 0) {
        return FailResult(*call, "com.avfmt_data_phase() need to run after com.data_type().");
    }
    if (kDataTypeFields.avFormatOption.Of(dataType->GetDataType()) != 0) row += kRowsPerHalf;

    std::array<std::uint8_t, kLaneCount> phase{};
    for (std::uint32_t k = 0; k < row->lanes; ++k) {
        const std::uint8_t lane = row->order[k];
        // With lane count 2 the first phase goes to lane 10 and the second to lane 4. The sum is
        // wrapped to 0..63: 60 plus an adjust value of 10 gives 70, sent as 6, and a sum of -1
        // becomes 63.
        const std::int32_t adjusted = values[1 + k] + m_board->GetAdjustValue(kPhaseAdjustTable, lane);
        phase[lane] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(adjusted) & kPhaseMask);
    }
    // Call i carries lanes i, 4+i, 8+i and 12+i, so lane 10 travels in call 2. Lanes outside the
    // row are sent as 0, and a failure leaves the earlier calls in effect.
    for (std::uint8_t i = 0; i < 4; ++i) {
        if (!m_board->FPGACmdAvfmtDataPhase(phase[i], phase[4 + i], phase[8 + i], phase[12 + i], i, i, i, i)) {
            return FailResult(*call, kHwAccessError);
        }
    }
    return SucceedResult(*call);
}
