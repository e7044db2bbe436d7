/*
 * Runs a macro call that reads a block of bytes from the board and returns it as one text result.
 * The run checks the arguments, the address range and the channel before it allocates, then reads,
 * formats and frees, so the bytes are held only for the length of one call. Both formatters work
 * on the member buffer and stop at its recorded size, so they yield bytes only between AllocBuffer
 * and FreeBuffer.
 */
#include "commands/direct_burst_read.h"

#include <cstdio>
#include <new>

#include "board/BoardFunctions.h"
#include "board/CDLLCALL.h"
#include "panel/CDialogInput.h"
#include "sextant/CMacroPropertyIF.h"

namespace {

constexpr std::uint32_t kMaxCount = 0x10000;
constexpr std::uint32_t kCobaltBlock = 0xFFFF;
constexpr std::uint32_t kGarnetSpace = 0xFFFFFF;
constexpr std::uint32_t kRow = 16;
constexpr const char* kDumpHeader = "         : +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F";

void Append(std::string& text, const char* format, std::uint32_t value)
{
    // `format` must consume exactly one unsigned value. The longest piece built here is a dump row
    // head of 12 characters, so 24 leaves room; snprintf would cut a longer one short instead of
    // overrunning.
    char piece[24];
    std::snprintf(piece, sizeof piece, format, value);
    text += piece;
}

}  // namespace

CMacroCategoryCmdDirect_BurstRead::CMacroCategoryCmdDirect_BurstRead(const VkrCommandContext& context)
    : CVkrMacroCommand("direct", "burst_read", true, false, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdDirect_BurstRead::vfRun(CMacroPropertyIF* call)
{
    CDLLCALL& board = Panel().GetBoard();
    const bool garnet = board.IsGarnet();
    const std::uint32_t arguments = call->vfCheckArgCount(2, 3);
    int start = 0;
    int count = 0;
    int form = 0;
    // Cobalt takes any 32-bit address (no range check).
    if (arguments == 0xFFFFFFFF || !call->vfGetArgInt(0, 0, garnet ? kGarnetSpace : 0, &start) ||
        !call->vfGetArgInt(1, 1, kMaxCount, &count) || (arguments >= 3 && !call->vfGetArgInt(2, 0, 1, &form))) {
        return false;
    }
    std::uint32_t address = static_cast<std::uint32_t>(start);
    const auto bytes = static_cast<std::uint32_t>(count);
    // `count` is at least 1, so the sum is the address of the last byte. Garnet compares the whole
    // address: 0xFFFFF0 with 16 bytes ends at 0xFFFFFF and passes, 17 bytes fail. Cobalt compares
    // only the low 16 bits, so a read may start in any 64 KB block but not run into the next; the
    // full 65536 bytes fit only from offset 0.
    const bool inside = garnet ? address + bytes - 1 <= kGarnetSpace : (address & kCobaltBlock) + bytes - 1 <= kCobaltBlock;
    if (!inside) {
        call->vfAddError("Invalid address range.");
        return false;
    }
    if (!call->vfCheckNoAssignedValue(false) || !AddressCurrentChannel(call, Panel(), kCobaltBlock, address)) {
        return false;
    }
    if (!AllocBuffer(bytes)) {
        call->vfAddError("Fail to alloc memory.");
        return false;
    }
    if (!ReadBoardData(Config().BoardSlave(), address, m_buffer.get(), bytes, board)) {
        FreeBuffer();
        call->vfAddError("Fail to read register.");
        return false;
    }
    std::string text;
    if (form == 1) {
        FormatDump(address, bytes, text);
    } else {
        FormatCsv(address, bytes, text);
    }
    call->vfSetResultString(text.c_str());
    FreeBuffer();
    return true;
}

bool CMacroCategoryCmdDirect_BurstRead::AllocBuffer(std::uint32_t size)
{
    // The old buffer goes first, so both failure returns leave a null pointer with size 0, and the
    // formatters then have nothing to walk.
    FreeBuffer();
    if (size == 0) return false;
    m_buffer.reset(new (std::nothrow) std::uint8_t[size]());
    if (!m_buffer) return false;
    // Recorded only once the memory exists, so the size never promises more bytes than there are.
    m_bufferSize = size;
    return true;
}

void CMacroCategoryCmdDirect_BurstRead::FreeBuffer()
{
    m_buffer.reset();
    m_bufferSize = 0;
}

const char* CMacroCategoryCmdDirect_BurstRead::AddressFormat() const
{
    return Panel().GetBoard().IsGarnet() ? "%06X" : "%08X";
}

void CMacroCategoryCmdDirect_BurstRead::FormatCsv(std::uint32_t address, std::uint32_t count, std::string& text) const
{
    text.clear();
    // The address format becomes part of a longer format string, so Append fills in address and
    // comma together: on Garnet, byte 0x0A at 0x1000 gives "001000,0A".
    const std::string line = std::string(AddressFormat()) + ",";
    for (std::uint32_t i = 0; i < count && i < m_bufferSize; ++i) {
        Append(text, line.c_str(), address + i);
        Append(text, "%02X\r\n", m_buffer[i]);
    }
}

void CMacroCategoryCmdDirect_BurstRead::FormatDump(std::uint32_t address, std::uint32_t count, std::string& text) const
{
    text = kDumpHeader;
    // A read that starts inside a row gets the head of that row and three blanks for each byte not
    // read. From 0x1005, `skipped` is 5, the head shows 0x1000 and 15 blanks follow.
    const std::uint32_t skipped = address % kRow;
    if (skipped != 0) {
        Append(text, "\r\n%08X :", address - skipped);
        text.append(3 * skipped, ' ');
    }
    const std::string rowHead = std::string("\r\n") + AddressFormat() + " :";
    for (std::uint32_t i = 0; i < count && i < m_bufferSize; ++i) {
        const std::uint32_t at = address + i;
        // Only addresses that are multiples of 16 open a row here; a partial first row already has
        // its head from above.
        if (at % kRow == 0) Append(text, rowHead.c_str(), at);
        Append(text, " %02X", m_buffer[i]);
    }
    text += "\r\n";
}
