#pragma once

#include "config/VkrBoardConfig.h"
#include "devpipe/devpipe_ioctl.h"

// The VKR610 deliverable's board configuration: six channels, always the
// Cobalt architecture, the MPSoC client library, no recording, no FX3 and no
// board reset.
inline constexpr VkrBoardConfig kVkr610Board{
    "VKR610",
    0x7E2B,
    "Quil Corporation",
    0x0C57,
    DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_MPSOC_INIT,
    "input\\libdevpipe_api_mpsoc.so",
    "\\input\\\\devpipe_api_mpsoc.ini",
    "VKR610",
    "1.1.0.0",
    "\\VKR610.ini",
    "vkr610",
    "..\\..\\icfs\\VKR610\\Common\\HiAddress.ism",
    {"Vkr610Driver", "Vkr610Device", "Vkr610ConfigManager", "Vkr610Stream", "Vkr610ImageStream", "Vkr610Property",
     "Vkr610PropertyVideoMode", "Vkr610PropertySensor", "Vkr610PropertyImageProc", nullptr, "Vkr610RegisterAccess",
     "TarnVkr610DllApi", "TarnVkr610DllCall", "TarnVkr610GrabUSB3", "TarnVkr610DialogInput"},
    {2, 3, 2, 0},
    6,
    0x3F,
    kVkr610Variant,
    VkrArchitectureRule::FixedCobalt,
    0x83FF0000,
    false,
    false,
    false,
    false,
    false,
    // The board documentation names burst slave registers for channels 0 to
    // 3 only; 0x40620 and 0x40624 continue their pattern for channels 4 and 5.
    {0x40610, 0x40614, 0x40618, 0x4061C, 0x40620, 0x40624},
    {0x40108, 0x40118, 0x40128, 0x40138, 0x40148, 0x40158},
    16,
};
