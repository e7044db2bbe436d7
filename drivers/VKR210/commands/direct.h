#pragma once

#include <cstdint>
#include <vector>

#include "RegisterTranslator/RegData.h"
#include "commands/VkrMacroCommand.h"

class CDLLCALL;

// The board registers of the FPGA's I2C burst-write engines, one byte each
// on the board's own slave.
class CBurstReg
{
public:
    explicit CBurstReg(const VkrBoardConfig& config);
    virtual ~CBurstReg() = default;

    // Binds every register to the board; on Cobalt also sets the channels'
    // slave registers from the configuration.
    void Attach(CDLLCALL& board);

    std::vector<CRegData> channelSlave;  // Cobalt: the burst's 7-bit slave, per channel
    CRegData length;                     // written: bytes after the first
    CRegData firstByte;
    CRegData start;                      // written: channel + 1
    CRegData status;                     // read: remaining count, 0 when done
    CRegData garnetControl;              // written: 0x10 then 0 resets, 1 starts
    CRegData garnetStatus;               // read: done when (value & 0x13) == 1

private:
    const VkrBoardConfig& m_config;
};

// direct.i2c(slave, read size 0, n, array): sends n bytes (1..60) to a
// sensor slave through the burst-write engine.
class CMacroCategoryCmdDirect_i2c : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdDirect_i2c(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    // The data array argument's first n low bytes; false with the message
    // recorded when the argument cannot give them.
    static bool ReadData(CMacroPropertyIF* call, std::uint32_t n, std::uint32_t smallest,
                         std::vector<std::uint8_t>& data);
    bool LoadCobalt(CMacroPropertyIF* call, std::uint32_t slave, const std::vector<std::uint8_t>& data);
    bool LoadGarnet(CMacroPropertyIF* call, std::uint32_t slave, const std::vector<std::uint8_t>& data);
    bool WaitDone(CMacroPropertyIF* call, bool garnet);

    CBurstReg m_burst;
};

// direct.i2c8(slave, register[, lsb[, width]]) = data: writes the data byte
// in the low byte of the register address; reading is not supported.
class CMacroCategoryCmdDirect_i2c8 : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdDirect_i2c8(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};

// direct.i2c16(slave, register[, lsb[, width[, no channel]]]): reads, or
// (assigned) writes, one register of a slave by its 16-bit address.
class CMacroCategoryCmdDirect_i2c16 : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdDirect_i2c16(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};
