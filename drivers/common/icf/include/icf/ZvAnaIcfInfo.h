#pragma once

#include <cstdint>

#include "icf/IcfStatus.h"
#include "icf/ZvDeviceInfo.h"

class ZvAnaIcfInfoImpl;

// The handle the drivers keep a pointer to: a cell holding one analyzer.
struct ZvAnaIcfInfo
{
    ZvAnaIcfInfoImpl* impl;
};

// The analyzer's C entry points. Each gives 0x10015 for a null handle, a
// handle without an analyzer, a null or empty text or a null output.
extern "C" {

// Makes the cell and its analyzer into `*handle`; 0x20001 when either cannot
// be allocated.
IcfStatus ZvAnaIcfInfo_Create(ZvAnaIcfInfo** handle);

// Destroys the analyzer and the cell and nulls `*handle`; a null handle or a
// cell without analyzer is left alone.
void ZvAnaIcfInfo_Destroy(ZvAnaIcfInfo** handle);

// Analyses the icf files of `<driver module folder>/../../icfs/<board>/`.
IcfStatus ZvAnaIcfInfo_Initialize(ZvAnaIcfInfo* handle, const char* board);

// The full path of a record name into `path` (256 characters).
IcfStatus ZvAnaIcfInfo_GetIcfPath(ZvAnaIcfInfo* handle, const char* name, char* path);

// The record of a name or a full path; it stays the analyzer's.
IcfStatus ZvAnaIcfInfo_FindDeviceInfo(ZvAnaIcfInfo* handle, const char* nameOrPath, ZvDeviceInfo_t** info);

// Every record, one after the other (null and 0 when there is none).
IcfStatus ZvAnaIcfInfo_GetDeviceInfoList(ZvAnaIcfInfo* handle, ZvDeviceInfo_t** list, std::uint32_t* count);

}  // extern "C"
