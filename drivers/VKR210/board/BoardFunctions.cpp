/*
 * Moves byte ranges of any length to and from a board and reads its two-byte registers together
 * with a printable name. Range calls pass through ForEachPiece, which opens the board, brackets
 * long ranges with burst mode and hands the pieces to CDLLCALL::I2cRead or I2cWrite; register
 * calls pass through ReadNamedWord. Nothing is kept here between calls: the open state, the burst
 * count and the lock belong to the CDLLCALL passed in. CDLLCALL::Open itself calls the register
 * readers while it learns the board, so they must keep working inside an open.
 */
#include "board/BoardFunctions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "board/CAutoEnterLeave.h"
#include "board/CDLLCALL.h"
#include "tq/clock.h"

namespace {

constexpr std::uint32_t kPendingReads = 6;
constexpr std::uint32_t kTransferLength = 0x10000;
constexpr std::uint32_t kVkr217Slave = 0x18;
constexpr std::uint32_t kVkr217VersionRegister = 0x10100;
// Board writes longer than one piece give the board time between pieces.
constexpr auto kWritePause = std::chrono::milliseconds(10);

constexpr const char* kReadError = "[ERR] USB Read Err";
constexpr const char* kWriteError = "[ERR] USB Write Err";

// Ranges this long run with burst mode on from the first piece to the last.
bool NeedsBurst(std::uint32_t count) { return count > CBoardAccessIF::kMaxTransferBytes; }

// Opens the board and runs `piece`(address, offset, size) over the range in
// pieces of at most 255 bytes at rising addresses, with burst mode on for
// long ranges; logs `error` for a failed piece. An empty range or a null
// buffer does nothing and fails.
template <class Piece>
bool ForEachPiece(std::uint32_t address, std::uint32_t count, const void* buffer, const char* error, CDLLCALL& board,
                  Piece piece)
{
    if (count == 0 || buffer == nullptr) return false;
    // Held from the open to the last burst write, so no other thread's transfer falls between two
    // pieces. The calls inside lock it again, which works because the mutex is recursive.
    CAutoEnterLeave lock(board.BoardLock());
    if (!CheckBoardOpen(board)) return false;
    const bool burst = NeedsBurst(count);
    // The enable has to follow the open, because a fresh open sets the burst count back to 0. A
    // failed enable takes back its own count, so this return needs no matching disable.
    if (burst && board.SetBurstMode(true) != 0) {
        board.LogClientMessage(kWriteError);
        return false;
    }
    bool done = true;
    for (std::uint32_t offset = 0; offset < count;) {
        // A range of 600 bytes runs as pieces of 255, 255 and 90.
        const std::uint32_t size = std::min(count - offset, CBoardAccessIF::kMaxTransferBytes);
        if (!piece(address + offset, offset, size)) {
            board.LogClientMessage(error);
            done = false;
            // Leaves the loop and not the function, so that burst mode is still switched off
            // below.
            break;
        }
        offset += size;
    }
    if (burst && board.SetBurstMode(false) != 0) {
        board.LogClientMessage(kWriteError);
        return false;
    }
    return done;
}

bool ReadRegisterWord(std::uint32_t slave, std::uint32_t address, std::uint32_t& value, CDLLCALL& board)
{
    value = 0;
    if (!CheckBoardOpen(board)) return false;
    std::uint8_t bytes[2] = {};
    if (board.I2cRead(slave, address, bytes, sizeof bytes, CBoardAccessIF::kReadTimeoutMs) != 0) {
        board.LogClientMessage(kReadError);
        return false;
    }
    // Low byte first: the bytes 0x00, 0x03 give 0x300, the Garnet architecture.
    value = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

template <class Name>
bool ReadNamedWord(std::uint32_t slave, std::uint32_t address, std::string& text, std::uint32_t& value,
                   CDLLCALL& board, Name name)
{
    if (!ReadRegisterWord(slave, address, value, board)) {
        text = "---";
        return false;
    }
    text = name(value);
    return true;
}

}  // namespace

bool CheckBoardOpen(CDLLCALL& board)
{
    // Frame size 0 asks for the largest one. On a board that is already open the sizes are ignored
    // and Open answers 0 at once.
    if (board.Open(false, 0, kTransferLength, kPendingReads) == 0) return true;
    board.LogClientMessage("[ERR] USB Open Err");
    return false;
}

bool ReadBoardData(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count,
                   CDLLCALL& board)
{
    return ForEachPiece(address, count, buffer, kReadError, board,
                        [&](std::uint32_t pieceAddress, std::uint32_t offset, std::uint32_t size) {
                            return board.I2cRead(slave, pieceAddress, buffer + offset, size,
                                                 CBoardAccessIF::kReadTimeoutMs) == 0;
                        });
}

bool WriteBoardData(std::uint32_t, std::uint32_t address, const std::uint8_t* data, std::uint32_t count,
                    CDLLCALL& board)
{
    return ForEachPiece(address, count, data, kWriteError, board,
                        [&](std::uint32_t pieceAddress, std::uint32_t offset, std::uint32_t size) {
                            // Waits before each piece but the first: 600 bytes pause twice, 20 ms
                            // in all, with the board lock held.
                            if (offset > 0) tq::clock::sleep_for(kWritePause);
                            return board.I2cWrite(board.Config().BoardSlave(), pieceAddress, data + offset, size) == 0;
                        });
}

bool ReadArchitecture(std::string& text, std::uint32_t& value, CDLLCALL& board)
{
    return ReadNamedWord(board.Config().BoardSlave(), CDLLCALL::kArchitectureRegister, text, value, board,
                         GetArchitectureName);
}

bool ReadFpgaVersionGarnet(std::string& text, std::uint32_t& value, CDLLCALL& board)
{
    return ReadNamedWord(board.Config().BoardSlave(), CDLLCALL::kGarnetFpgaVersionRegister, text, value, board,
                         FormatVersion);
}

bool ReadFpgaVersionCobalt(std::string& text, std::uint32_t& value, CDLLCALL& board)
{
    return ReadNamedWord(board.Config().BoardSlave(), board.Config().cobaltFpgaVersionRegister, text, value, board,
                         FormatVersion);
}

bool ReadVkr217Version(std::string& text, std::uint32_t& value, CDLLCALL& board)
{
    return ReadNamedWord(kVkr217Slave, kVkr217VersionRegister, text, value, board, FormatVersion);
}

std::string GetArchitectureName(std::uint32_t value)
{
    // An unknown value gets the same name as Cobalt, matching the architecture LearnBoard falls
    // back to.
    return value == CDLLCALL::kArchitectureGarnet ? "garnet" : "Cobalt";
}

std::string FormatVersion(std::uint32_t value)
{
    // The longest text is "255.255", which fits; 0x0102 becomes "1.2".
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d", static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF));
    return text;
}
