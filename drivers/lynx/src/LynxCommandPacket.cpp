/*
 * Builds the command packets for the board: a length, a command code at byte 2, then the arguments
 * from byte 3.
 */
#include "lynx/LynxCommandPacket.h"

#include <initializer_list>

namespace {

std::uint8_t High(std::uint16_t value)
{
    return static_cast<std::uint8_t>(value >> 8);
}
std::uint8_t Low(std::uint16_t value)
{
    return static_cast<std::uint8_t>(value);
}

// The packet with its length word and command code, then `tail` from byte 3.
LynxCommandPacket Make(std::uint8_t length, std::uint8_t code, std::initializer_list<std::uint8_t> tail)
{
    LynxCommandPacket packet;
    // The length counts the whole packet, 3 bytes plus the tail, and is given by hand: a changed
    // tail needs a changed length.
    packet.bytes[0] = length;
    packet.bytes[2] = code;
    std::size_t at = 3;
    for (const auto byte : tail) packet.bytes[at++] = byte;
    return packet;
}

}  // namespace

// The register address goes high byte first, 0x1234 as 0x12 0x34; bus and slave keep only their
// low byte.
LynxCommandPacket LynxCommandPacket::I2CRead16(std::uint16_t bus, std::uint16_t slave, std::uint16_t address)
{
    return Make(8, lynx::command::I2CRead16, {Low(bus), Low(slave), High(address), Low(address), 0x01});
}

LynxCommandPacket LynxCommandPacket::I2CWrite16(std::uint16_t bus, std::uint16_t slave, std::uint16_t address,
                                                std::uint8_t data)
{
    return Make(8, lynx::command::I2CWrite16, {Low(bus), Low(slave), High(address), Low(address), data});
}

// Seven tail bytes make the length 10; both values go high byte first.
LynxCommandPacket LynxCommandPacket::SetI2CBusy(std::uint8_t target, std::uint16_t valueA, std::uint16_t valueB)
{
    return Make(10, lynx::command::SetI2CBusy,
                {0x01, target, 0x00, High(valueA), Low(valueA), High(valueB), Low(valueB)});
}

LynxCommandPacket LynxCommandPacket::SetI2CSetting(std::uint16_t slave)
{
    return Make(7, lynx::command::SetI2CSetting, {0x01, Low(slave), 0x00, 0x01});
}

// No arguments, so the length is the bare 3 bytes.
LynxCommandPacket LynxCommandPacket::GetFirmwareVer()
{
    return Make(3, lynx::command::GetFirmwareVer, {});
}
