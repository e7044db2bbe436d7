#pragma once

#include "KiteMacroCommon.h"

class CBoardModuleIF;

// clock.freq(n) = Hz: the sensor clock, one of the board's fixed frequencies.
class CMacroCategoryCmdClock_Freq : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdClock_Freq(CBoardModuleIF* board);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CBoardModuleIF* m_board;
};

// clock.switch(n) = 0/1: the sensor clock off, or on at 24 MHz.
class CMacroCategoryCmdClock_Switch : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdClock_Switch(CBoardModuleIF* board);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CBoardModuleIF* m_board;
};
