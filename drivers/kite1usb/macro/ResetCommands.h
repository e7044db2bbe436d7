#pragma once

#include <cstdint>

#include "KiteMacroCommon.h"

class CBoardModuleIF;

// reset.assertion(kind) = 0/1: kind 0 the board's reset switch, kind 1 the
// sensor reset line; a MIPI board of the KITE2 family gets its MIPI mode
// back afterwards.
class CMacroCategoryCmdReset_Assertion : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdReset_Assertion(CBoardModuleIF* board);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    bool Assert(CMacroPropertyIF* call, std::int32_t kind, std::int32_t value);
    void RestoreMipiMode();

    CBoardModuleIF* m_board;
};

// reset.sw_reset_config(value): the byte reset.assertion(0) sends.
class CMacroCategoryCmdReset_SwResetConfig : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdReset_SwResetConfig();
    bool vfRun(CMacroPropertyIF* call) override;
    std::uint8_t GetValue() const { return m_value; }

private:
    std::uint8_t m_value = 0;
};
