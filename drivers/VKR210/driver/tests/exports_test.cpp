#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <Driver/OniDriverAPI.h>

#include "source_paths.h"
#include "tq/exported_symbols.h"

namespace {

// The entries are called through their own types: a call through another
// function type is undefined (UBSan checks it).
using oni::driver::DeviceBase;
using oni::driver::StreamBase;

// ONI_PLUGIN: the plug-in under test, named by its test's source paths.
TEST(plugin_exports, only_the_driver_entry_points_and_the_file_version) {
  const auto all = tq::symbols::exported_symbols(ONI_PLUGIN);
  ASSERT_FALSE(all.empty());
  bool fileVersion = false;
  for (const auto& name : all) {
    fileVersion = fileVersion || name == "tq_file_version";
    EXPECT_TRUE(name.starts_with("oniDriver") || name == "tq_file_version") << name;
  }
  EXPECT_TRUE(fileVersion);
}

// OpenNI2 may call a device entry with a null device once it has closed the
// device: such calls answer an error or do nothing, never call through the
// null. Run in a child, where a call through null shows as a crash.
TEST(plugin_exports, entries_given_a_null_device_or_stream_answer_without_calling_through_it) {
  EXPECT_EXIT(
      {
        void* plugin = ::dlopen(ONI_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (plugin == nullptr) std::_Exit(2);
        auto entry = [plugin](const char* name) { return ::dlsym(plugin, name); };
        const auto get_property =
            reinterpret_cast<OniStatus (*)(DeviceBase*, int, void*, int*)>(entry("oniDriverDeviceGetProperty"));
        const auto invoke = reinterpret_cast<OniStatus (*)(DeviceBase*, int, void*, int)>(entry("oniDriverDeviceInvoke"));
        const auto create_stream = reinterpret_cast<StreamBase* (*)(DeviceBase*, OniSensorType)>(entry("oniDriverDeviceCreateStream"));
        const auto destroy_stream = reinterpret_cast<void (*)(DeviceBase*, StreamBase*)>(entry("oniDriverDeviceDestroyStream"));
        const auto close = reinterpret_cast<void (*)(DeviceBase*)>(entry("oniDriverDeviceClose"));
        const auto start = reinterpret_cast<OniStatus (*)(StreamBase*)>(entry("oniDriverStreamStart"));
        const auto stop = reinterpret_cast<void (*)(StreamBase*)>(entry("oniDriverStreamStop"));
        if (!get_property || !invoke || !create_stream || !destroy_stream || !close || !start || !stop) std::_Exit(3);
        int value = 0;
        int size = sizeof(value);
        const bool answered = get_property(nullptr, 0, &value, &size) == ONI_STATUS_ERROR &&
                              invoke(nullptr, 0, &value, size) == ONI_STATUS_ERROR &&
                              create_stream(nullptr, ONI_SENSOR_COLOR) == nullptr &&
                              start(nullptr) == ONI_STATUS_ERROR;
        destroy_stream(nullptr, nullptr);
        stop(nullptr);
        close(nullptr);
        std::_Exit(answered ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
