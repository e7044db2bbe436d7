#pragma once

// For tests that go through the real OpenNI2 with a driver in its folder:
// starting it and reading its device list as an application does.

#include <gtest/gtest.h>

#include <vector>

#include <OniCAPI.h>

namespace oniutil_testing {

inline void StartOpenNI()
{
    ASSERT_EQ(oniInitialize(ONI_API_VERSION), ONI_STATUS_OK) << oniGetExtendedError();
}

inline std::vector<OniDeviceInfo> DeviceList()
{
    OniDeviceInfo* list = nullptr;
    int count = 0;
    EXPECT_EQ(oniGetDeviceList(&list, &count), ONI_STATUS_OK);
    std::vector<OniDeviceInfo> infos(list, list + count);
    oniReleaseDeviceList(list);
    return infos;
}

}  // namespace oniutil_testing
