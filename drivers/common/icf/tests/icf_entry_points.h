#pragma once

#include "icf/ZvAnaIcfInfo.h"

// The analyzer's C entry points as the test-only module hands them out: its
// copy of the analyzer finds the icfs folder from the module's own folder.
struct IcfEntryPoints
{
    decltype(&ZvAnaIcfInfo_Create) create;
    decltype(&ZvAnaIcfInfo_Destroy) destroy;
    decltype(&ZvAnaIcfInfo_Initialize) initialize;
    decltype(&ZvAnaIcfInfo_GetIcfPath) getIcfPath;
    decltype(&ZvAnaIcfInfo_FindDeviceInfo) findDeviceInfo;
    decltype(&ZvAnaIcfInfo_GetDeviceInfoList) getDeviceInfoList;
};

inline constexpr const char* kIcfEntryPointsSymbol = "tq_test_icf_entry_points";
