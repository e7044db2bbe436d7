// A test-only module carrying the analyzer as a driver carries it, two
// folders below build/lib/, so that its icfs folder is build/lib/icfs/.
#include "icf_entry_points.h"

extern "C" __attribute__((visibility("default"))) const IcfEntryPoints* tq_test_icf_entry_points()
{
    static const IcfEntryPoints entryPoints{ZvAnaIcfInfo_Create,         ZvAnaIcfInfo_Destroy,
                                            ZvAnaIcfInfo_Initialize,     ZvAnaIcfInfo_GetIcfPath,
                                            ZvAnaIcfInfo_FindDeviceInfo, ZvAnaIcfInfo_GetDeviceInfoList};
    return &entryPoints;
}
