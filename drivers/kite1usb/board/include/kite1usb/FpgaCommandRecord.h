#pragma once

#include <cstdint>

// One FPGA command as it goes over the wire: {command, p0, p1, p2, p3}.
struct FpgaCommandRecord
{
    std::uint8_t command = 0;
    std::uint8_t param[4] = {};
};

// Board kinds as command 0x30 reports them; 255 stands for any other value.
enum KiteBoardType : std::uint32_t
{
    kKite1 = 2,
    kKite2 = 3,
    kKiteMini = 4,
    kKiteF1 = 5,
    kKiteMini2 = 6,
    kKiteMiniG = 7,
    kKite3 = 8,
    kEmb = 16,
    kHbusb30 = 17,
    kMeridianCam = 80,
    kUnknownBoard = 255,
};

// The kind groups the command set is gated by.
bool IsMainGroupBoard(std::uint32_t kind);
bool IsMiniFamilyBoard(std::uint32_t kind);  // 4, 6, 7 and MeridianCam
bool IsKnownBoardType(std::uint32_t kind);
