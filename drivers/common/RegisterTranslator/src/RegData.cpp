/*
 * Moves a small register value between the board and the object's fields. Read and Write both
 * finish in SetFromBytes, so a failed transfer clears valid but keeps the old value; board must be
 * set first.
 */
#include "RegisterTranslator/RegData.h"

bool CRegData::Read()
{
    if (!CountFits()) {
        valid = false;
        return false;
    }
    std::uint8_t bytes[kMaxCount] = {};
    const bool result = board->ReadBoardData(m_boardSlave, address, bytes, count);
    SetFromBytes(result, bytes);
    return result;
}

bool CRegData::Write(std::uint32_t newValue)
{
    if (!CountFits()) {
        valid = false;
        return false;
    }
    std::uint8_t bytes[kMaxCount] = {};
    // With count 2, 0x12345 is sent as 0x45, 0x23, and value then becomes 0x2345.
    for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(newValue >> (8 * i));
    const bool result = board->WriteBoardData(address, bytes, count);
    SetFromBytes(result, bytes);
    return result;
}

void CRegData::SetFromBytes(bool result, const std::uint8_t* bytes)
{
    if (!result || !CountFits()) {
        valid = false;
        return;
    }
    std::uint32_t assembled = 0;
    for (std::uint32_t i = 0; i < count; ++i) assembled |= std::uint32_t{bytes[i]} << (8 * i);
    value = assembled;
    valid = true;
}
