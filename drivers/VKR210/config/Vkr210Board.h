#pragma once

#include "config/VkrBoardConfig.h"
#include "devpipe/devpipe_ioctl.h"

// The VKR210 deliverable's board configuration.
inline constexpr VkrBoardConfig kVkr210Board{
    "VKR210",
    0x7E2B,
    "Quil Corporation",
    0x8011,
    DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_INIT,
    "input\\libdevpipe_api.so",
    "\\input\\\\devpipe_api.ini",
    "VKR210",
    "2.3.0.0",
    "\\VKR210.ini",
    "vkr210",
    "..\\..\\icfs\\VKR210\\Common\\HiAddress.ism",
    {"Vkr210Driver", "Vkr210Device", "Vkr210ConfigManager", "Vkr210Stream", "Vkr210ImageStream", "Vkr210Property",
     "Vkr210PropertyVideoMode", "Vkr210PropertySensor", "Vkr210PropertyImageProc", "Vkr210PropertyDeviceRec",
     "Vkr210RegisterAccess", "TarnVkr210DllApi", "TarnVkr210DllCall", "TarnVkr210GrabUSB3", "TarnVkr210DialogInput"},
    {4, 1, 3, 0},
    4,
    0xF,
    kVkr210Variant,
    VkrArchitectureRule::ReadFromBoard,
    0x40F00,
    true,
    true,
    true,
    true,
    true,
    {0x40610, 0x40614, 0x40618, 0x4061C},
    {0x40700, 0x40704, 0x40708, 0x4070C},
    15,
};
