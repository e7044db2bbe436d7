/*
 * Holds one address portion in two classes: both store whatever they are given, but the one in reg
 * reports a bad position or length while the global one accepts it.
 */
#include "regmodel/RegisterAddress.h"

namespace reg {

bool CRegisterAddress::SetAddress(std::uint32_t address)
{
    m_address = address;
    return true;
}

bool CRegisterAddress::SetBitPosition(std::uint8_t position)
{
    m_position = position;
    return position <= 7;
}

bool CRegisterAddress::SetBitLength(std::uint8_t length)
{
    m_length = length;
    return length >= 1 && length <= 8;
}

bool CRegisterAddress::Set(std::uint32_t address, std::uint8_t position, std::uint8_t length)
{
    // Stops at the first refusal: position 9 is stored, but the length keeps its old value.
    return SetAddress(address) && SetBitPosition(position) && SetBitLength(length);
}

}  // namespace reg

bool CRegisterAddress::SetBitPosition(std::uint8_t position)
{
    reg::CRegisterAddress::SetBitPosition(position);
    return true;
}

bool CRegisterAddress::SetBitLength(std::uint8_t length)
{
    reg::CRegisterAddress::SetBitLength(length);
    return true;
}
