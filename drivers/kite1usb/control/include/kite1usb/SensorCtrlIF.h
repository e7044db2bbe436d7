#pragma once

#include <cstdint>

// The sensor control as the board selection sees it. Monitor states: 0 idle,
// 1 powering on, 2 powered, 3 stopping.
class CSensorCtrlIF
{
public:
    virtual ~CSensorCtrlIF() = default;
    virtual bool StopMonitor() = 0;
    virtual std::uint32_t GetMonitorState(bool reset) = 0;
};
