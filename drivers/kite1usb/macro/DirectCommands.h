#pragma once

#include <cstdint>

#include "KiteMacroCommon.h"

class CBoardModuleIF;

// The direct category: raw FPGA records and I2C bytes, around the sensor
// register data table.

// direct.fpga(c [, p1..p4]): one argument fetches command c's four bytes as
// one big-endian integer; otherwise the record {c, p1..p4} is sent.
class CMacroCategoryCmdDirect_FPGA : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdDirect_FPGA(CBoardModuleIF* board);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CBoardModuleIF* m_board;
};

// direct.i2c8 / direct.i2c16 (slave, register) [= byte]: reads one byte, or
// writes the assigned one. `Register` is the width of the register address.
template <class Register>
class CDirectI2cCommand : public kite_macro::KiteCommand
{
public:
    bool vfRun(CMacroPropertyIF* call) override;

protected:
    // The read throws EUSBModuleException when the transfer fails.
    using Read = std::uint8_t (CBoardModuleIF::*)(std::uint8_t, Register);
    using Write = bool (CBoardModuleIF::*)(std::uint8_t, Register, std::uint8_t);
    CDirectI2cCommand(const char* property, CBoardModuleIF* board, Read read, Write write);

private:
    CBoardModuleIF* m_board;
    Read m_read;
    Write m_write;
};

class CMacroCategoryCmdDirect_i2c8 : public CDirectI2cCommand<std::uint8_t>
{
public:
    explicit CMacroCategoryCmdDirect_i2c8(CBoardModuleIF* board);
};

class CMacroCategoryCmdDirect_i2c16 : public CDirectI2cCommand<std::uint16_t>
{
public:
    explicit CMacroCategoryCmdDirect_i2c16(CBoardModuleIF* board);
};
