#pragma once

// A register information file: little-endian below 0x3000, big-endian from
// there; GAIN on both wires, SPI_ONLY on the three-wire bus alone.
inline constexpr const char* kRegisterInfo =
    "[ENDIAN]\nL:0x0000..0x2FFF\nB:0x3000..0xFFFF\n"
    "[REGISTER]\nREGISTER_NAME, ADDRESS_2WIRE, ADDRESS_3WIRE, LSB, LENGTH, RW, FUNCTION, DESCRIPTION\n"
    "GAIN, 0x3000, 0x0030, 0, 8, RW, gain, \"analog gain\"\n"
    "STATUS, 0x3002, , 0, 4, RO, status, ready bits\n"
    "MODE, 0x3002, , 4, 4, RW, mode, output mode\n"
    "NIBBLE, 0x3006, , 0, 4, RW, nibble, low bits\n"
    "TRIGGER, 0x3008, , 0, 8, WO, trigger, start\n"
    "LOCKED, 0x300A, , 0, 8, RO, locked, fixed\n"
    "SPI_ONLY, , 0x0040, 0, 8, RW, spi, three-wire only\n";
