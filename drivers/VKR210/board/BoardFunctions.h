#pragma once

#include <cstdint>
#include <string>

class CDLLCALL;

// Board operations beside CDLLCALL: longer byte ranges in pieces of at most
// 255 bytes, the architecture and version registers, and their names. The
// failures "[ERR] USB Open Err", "[ERR] USB Read Err" and "[ERR] USB Write
// Err" go to the client library's log.

// Opens the board unless it is open (transfer length 0x10000, 6 pending
// reads).
bool CheckBoardOpen(CDLLCALL& board);
// count >= 256 runs with burst mode on for the whole range.
bool ReadBoardData(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count,
                   CDLLCALL& board);
// Always to the board's own slave (`slave` is ignored), 10 ms between pieces.
bool WriteBoardData(std::uint32_t slave, std::uint32_t address, const std::uint8_t* data, std::uint32_t count,
                    CDLLCALL& board);

// Two bytes of a register: `text` names the value, or is "---" with value 0
// when the board does not answer.
bool ReadArchitecture(std::string& text, std::uint32_t& value, CDLLCALL& board);
bool ReadFpgaVersionGarnet(std::string& text, std::uint32_t& value, CDLLCALL& board);
bool ReadFpgaVersionCobalt(std::string& text, std::uint32_t& value, CDLLCALL& board);
bool ReadVkr217Version(std::string& text, std::uint32_t& value, CDLLCALL& board);

// "garnet" for 0x300, "Cobalt" for anything else.
std::string GetArchitectureName(std::uint32_t value);
// "%d.%d" of the high and the low byte.
std::string FormatVersion(std::uint32_t value);
