/*
 * Loads the smoke driver through the real OpenNI2 C API and checks that its device is listed when
 * enabled, absent by default, and can be opened. The driver reads its environment variable during
 * initialization, so each test sets or clears it before oniInitialize.
 */
#include <OniCAPI.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> listed_uris() {
  EXPECT_EQ(oniInitialize(ONI_API_VERSION), ONI_STATUS_OK) << oniGetExtendedError();
  OniDeviceInfo* devices = nullptr;
  int count = 0;
  EXPECT_EQ(oniGetDeviceList(&devices, &count), ONI_STATUS_OK);
  std::vector<std::string> uris;
  // The URIs are copied into strings because the device list is released before the function
  // returns.
  for (int i = 0; i < count; ++i) uris.emplace_back(devices[i].uri);
  oniReleaseDeviceList(devices);
  oniShutdown();
  return uris;
}

TEST(oni_smoke, plugin_device_listed_when_enabled) {
  setenv("TQ_SMOKE_DRIVER", "1", 1);
  const auto uris = listed_uris();
  unsetenv("TQ_SMOKE_DRIVER");
  ASSERT_EQ(uris.size(), 1u);
  EXPECT_EQ(uris[0], "tq-smoke://0");
}

TEST(oni_smoke, plugin_device_hidden_by_default) {
  unsetenv("TQ_SMOKE_DRIVER");
  for (const auto& uri : listed_uris()) EXPECT_NE(uri, "tq-smoke://0");
}

TEST(oni_smoke, plugin_device_opens) {
  setenv("TQ_SMOKE_DRIVER", "1", 1);
  ASSERT_EQ(oniInitialize(ONI_API_VERSION), ONI_STATUS_OK);
  OniDeviceHandle device = nullptr;
  EXPECT_EQ(oniDeviceOpen("tq-smoke://0", &device), ONI_STATUS_OK) << oniGetExtendedError();
  // The failed expectation above does not end the test, so the handle may still be null here.
  if (device) oniDeviceClose(device);
  oniShutdown();
  unsetenv("TQ_SMOKE_DRIVER");
}

}  // namespace
