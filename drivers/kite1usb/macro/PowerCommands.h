#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "KiteMacroCommon.h"

class CBoardModuleIF;

// The power category: the sensor's supply rails and their timings.

// The timings power.timing records, per direction (0 off, 1 on) and rail
// (0 V1, 1 V2, 2 V3, 3 VIO).
class KitePowerTimings
{
public:
    void Set(std::uint32_t direction, std::uint32_t rail, std::uint8_t timing);
    // Sends the four timings of a direction; when one is missing nothing is
    // sent and `missing` names the rails without a timing.
    bool Send(CBoardModuleIF* board, std::uint32_t direction, std::string& missing) const;

private:
    std::array<std::uint8_t, 8> m_timing{};
    std::array<bool, 8> m_set{};
};

// power.level: not supported.
class CMacroCategoryCmdPower_Level : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdPower_Level();
    bool vfRun(CMacroPropertyIF* call) override;
};

// power.switch(rail code) = 0/1: one rail, or all with code 0; an AV board
// switches only all of them, after its power timings.
class CMacroCategoryCmdPower_Switch : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdPower_Switch(CBoardModuleIF* board);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    bool SwitchAvBoard(CMacroPropertyIF* call, std::uint32_t rail, std::int32_t on);

    CBoardModuleIF* m_board;
};

// power.timing(rail code, direction) = timing: recorded for power.switch.
class CMacroCategoryCmdPower_Timing : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdPower_Timing();
    bool vfRun(CMacroPropertyIF* call) override;
    const KitePowerTimings& GetTimings() const { return m_timings; }

private:
    KitePowerTimings m_timings;
};
