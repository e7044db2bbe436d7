/*
 * Sends five-byte records to the G/S extension board. Both commands check and pack their
 * arguments, then hand the record to WriteGsRecord, which switches to the extension FPGA address,
 * probes for the board and writes. A MainAddressGuard there switches back before the outcome
 * reaches the command. That order lets gs_buffer go on with main-board commands when a KITE3 has
 * no G/S board.
 */
#include "ExtBrdCommands.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "kite1usb/BoardModuleIF.h"

using namespace kite_macro;

namespace {

using GsRecord = std::array<std::uint8_t, 5>;

struct WidthCode
{
    std::int32_t width;
    std::uint8_t code;
};
constexpr WidthCode kWidthCodes[] = {{8, 3}, {10, 0}, {12, 1}, {14, 2}};
constexpr std::int32_t kLaneCounts[] = {1, 2, 4, 6, 8, 10, 16};
constexpr std::uint8_t kSensorCtrlCommand = 0x3B;
constexpr std::uint8_t kBufferCommand = 0x60;
constexpr std::uint32_t kMaxBufferCount = 255;

// Absent is kept apart from failed because it sets no result and records no error; the command
// decides what it means.
enum class GsOutcome
{
    written,
    absent,
    failed
};

// Selects the main FPGA address again when it goes, so that no way out of
// a command leaves later main-board records going to the extension FPGA.
class MainAddressGuard
{
public:
    explicit MainAddressGuard(CBoardModuleIF& board) : m_board(board) {}
    ~MainAddressGuard() { m_board.SelectMainFpgaAddr(); }
    MainAddressGuard(const MainAddressGuard&) = delete;
    MainAddressGuard& operator=(const MainAddressGuard&) = delete;

private:
    CBoardModuleIF& m_board;
};

// Writes `record` at the extension address when the G/S board answers there
// or the board is no KITE3; `absent` when a KITE3 has no G/S board. Sets the
// result and records the error of a failure.
GsOutcome WriteGsRecord(CMacroPropertyIF& call, CBoardModuleIF& board, const GsRecord& record)
{
    const bool kite3 = board.IsBoardKite3();
    // Set up before the switch, so that even a failed select or probe is followed by a return to
    // the main address.
    const MainAddressGuard guard(board);
    if (!board.SelectExtFpgaAddr()) {
        FailResult(call, kHwAccessErrorGsBoard);
        return GsOutcome::failed;
    }
    std::uint8_t present = 0;
    if (!board.IsGsBoardPresent(&present)) {
        FailResult(call, kHwAccessErrorRead);
        return GsOutcome::failed;
    }
    // The probe's answer counts only on a KITE3; other boards get the record whatever it says,
    // though a failed probe stops them too.
    if (kite3 && present != 1) return GsOutcome::absent;
    if (!board.FPGACmdRawWrite(&record[0], &record[1], &record[2], &record[3], &record[4])) {
        FailResult(call, kHwAccessErrorWrite);
        return GsOutcome::failed;
    }
    call.vfSetResultBool(true);
    return GsOutcome::written;
}

}  // namespace

CMacroCategoryCmdExtBrd_GsSensorCtrl::CMacroCategoryCmdExtBrd_GsSensorCtrl(CBoardModuleIF* board)
    : KiteCommand("extbrd", "gs_sensor_ctrl", true, true, kGsBoardNamespace), m_board(board)
{
}

bool CMacroCategoryCmdExtBrd_GsSensorCtrl::vfRun(CMacroPropertyIF* call)
{
    std::int32_t args[4] = {};
    if (!ArgCount(*call, 4, 4) || !ReadIntArgs(*call, {{0, 1}, {0, 1}, {8, 14}, {1, 16}}, args) ||
        !call->vfCheckNoAssignedValue(false)) {
        return false;
    }
    const std::int32_t optionA = args[0];
    const std::int32_t optionB = args[1];
    const std::int32_t width = args[2];
    const std::int32_t lanes = args[3];
    // The range check lets 9, 11 and 13 through; the table has no entry for them, so they are
    // refused here.
    const auto* code = std::find_if(std::begin(kWidthCodes), std::end(kWidthCodes),
                                    [width](const WidthCode& entry) { return entry.width == width; });
    if (code == std::end(kWidthCodes)) {
        return FailResult(*call, "extbrd.gs_sensor_ctrl() argument error. (argument[2] is invalid. (8, 10, 12 or 14))");
    }
    if (std::find(std::begin(kLaneCounts), std::end(kLaneCounts), lanes) == std::end(kLaneCounts)) {
        return FailResult(
            *call, "extbrd.gs_sensor_ctrl() argument error. (argument[3] is invalid. (1, 2, 4, 6, 8, 10 or 16))");
    }
    // Byte 1 holds option A in bit 0 and option B as bits 1 and 2 together; byte 2 holds lanes
    // minus one above the width code. Options 1 and 1, width 12 and 4 lanes give 0x07 and 0x31.
    // Sixteen lanes become 15, which still fits the upper four bits.
    const GsRecord record = {kSensorCtrlCommand, static_cast<std::uint8_t>(optionA | (optionB == 1 ? 6 : 0)),
                             static_cast<std::uint8_t>(((lanes - 1) << 4) | code->code), 0, 0};
    // An absent board does not count as a failure here.
    return WriteGsRecord(*call, *m_board, record) != GsOutcome::failed;
}

CMacroCategoryCmdExtBrd_GsBuffer::CMacroCategoryCmdExtBrd_GsBuffer(CBoardModuleIF* board)
    : KiteCommand("extbrd", "gs_buffer", true, true, kGsBoardNamespace), m_board(board)
{
}

bool CMacroCategoryCmdExtBrd_GsBuffer::vfRun(CMacroPropertyIF* call)
{
    std::int32_t size = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, {1, 65535}, size) || !call->vfCheckNoAssignedValue(false)) {
        return false;
    }
    // High byte first: 1000 is 0x03E8 and goes out as 0x03, 0xE8.
    const GsRecord record = {kBufferCommand, 0, static_cast<std::uint8_t>(size >> 8),
                             static_cast<std::uint8_t>(size & 0xFF), 0};
    const GsOutcome outcome = WriteGsRecord(*call, *m_board, record);
    if (outcome != GsOutcome::absent) return outcome == GsOutcome::written;
    // A KITE3 without the G/S board: its own frame buffers take the size.
    const auto blocks = static_cast<std::uint32_t>(size);
    // The count travels as one byte; without the cap, 256 would be cut to 0.
    const std::uint32_t count = std::min(m_board->CalcFrameBufferCount(&blocks), kMaxBufferCount);
    const bool ok = m_board->FPGACmdParam9A(static_cast<std::uint16_t>(size), 0) &&
                    m_board->FPGACmdParam9B(0, static_cast<std::uint8_t>(count));
    return ok || FailResult(*call, kHwAccessErrorWrite);
}
