#pragma once

// The 512-byte command packets a LYNX board takes on its bulk OUT pipe and
// the 512-byte replies it gives on its command IN pipe.

#include <array>
#include <cstdint>

namespace lynx {

inline constexpr std::uint8_t kCommandOutPipe = 0x03;
inline constexpr std::uint8_t kCommandInPipe = 0x84;
inline constexpr std::uint8_t kFrameInPipe = 0x81;
inline constexpr std::size_t kCommandPacketSize = 512;
inline constexpr std::uint32_t kPipeTimeoutMs = 3000;

// I2C bus numbers of the two targets.
inline constexpr std::uint16_t kFpgaBus = 0;
inline constexpr std::uint16_t kSensorBus = 3;

namespace command {
inline constexpr std::uint8_t GetFirmwareVer = 0x00;
inline constexpr std::uint8_t SetI2CSetting = 0x20;
inline constexpr std::uint8_t I2CWrite16 = 0x22;
inline constexpr std::uint8_t I2CRead16 = 0x24;
inline constexpr std::uint8_t SetI2CBusy = 0x31;
}  // namespace command

}  // namespace lynx

// One packet: zero-filled except the bytes a command sets. Bytes 0-1 count
// the meaningful bytes (little-endian), byte 2 is the command code, register
// addresses travel high byte first.
struct LynxCommandPacket
{
    std::array<std::uint8_t, lynx::kCommandPacketSize> bytes{};

    static LynxCommandPacket I2CRead16(std::uint16_t bus, std::uint16_t slave, std::uint16_t address);
    static LynxCommandPacket I2CWrite16(std::uint16_t bus, std::uint16_t slave, std::uint16_t address,
                                        std::uint8_t data);
    // The FPGA: target 0, values 0 and 0; the sensor: the board's sensor
    // target byte, values 100 and 1000.
    static LynxCommandPacket SetI2CBusy(std::uint8_t target, std::uint16_t valueA, std::uint16_t valueB);
    static LynxCommandPacket SetI2CSetting(std::uint16_t slave);
    static LynxCommandPacket GetFirmwareVer();
};

// A reply read into a buffer whose status byte was preset to 0xFF, so a read
// that never wrote it counts as a failure.
struct LynxCommandReply
{
    std::array<std::uint8_t, lynx::kCommandPacketSize> bytes{};

    LynxCommandReply() { bytes[3] = 0xFF; }
    std::uint8_t Status() const { return bytes[3]; }
    std::uint8_t Detail() const { return bytes[4]; }
    std::uint8_t Result() const { return bytes[5]; }
    bool Succeeded() const { return Status() == 0; }
};
