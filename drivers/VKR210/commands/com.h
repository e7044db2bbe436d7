#pragma once

#include <cstdint>

#include "commands/VkrMacroCommand.h"

// com.bit_width(n): the pixel bit width handed to the grabber; only while
// an icf file is loaded into the device.
class CMacroCategoryCmdCom_BitWidth : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdCom_BitWidth(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    std::uint32_t m_bitWidth = 12;
    bool m_icfLoad;
};
