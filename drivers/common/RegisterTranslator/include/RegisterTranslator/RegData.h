#pragma once

#include <cstdint>

#include "board/BoardAccess.h"

// One board register of 1 to 4 bytes on the board's own slave, little-endian.
class CRegData
{
public:
    static constexpr std::uint32_t kMaxCount = 4;

    explicit CRegData(const VkrBoardVariant& variant) : m_boardSlave(variant.boardSlave) {}
    virtual ~CRegData() = default;

    // A count outside 1..4 gives false and `valid` false without a transfer.
    bool Read();
    bool Write(std::uint32_t value);
    void SetFromBytes(bool result, const std::uint8_t* bytes);

    std::uint32_t address = 0;
    std::uint32_t count = 1;
    std::uint32_t value = 0;
    bool valid = false;
    CBoardAccessIF* board = nullptr;

private:
    bool CountFits() const { return count >= 1 && count <= kMaxCount; }

    std::uint32_t m_boardSlave;
};
