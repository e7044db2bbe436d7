// A LYNX device's script on one thread while OpenNI2 creates and destroys
// its stream on another (also under ThreadSanitizer).

#include <atomic>
#include <string>
#include <thread>

#include "LynxSimTest.h"
#include "lynx/LynxDriver.h"
#include "oniutil_testing/fake_driver_services.h"
#include "tq/temp_folder.h"
#include "vocabulary/capture_ids.h"

namespace {

using lynx_testing::LynxSimTest;
using lynx_testing::PluggedLynx;

using LynxDeviceThreads = LynxSimTest;

void IgnoreDevice(const OniDeviceInfo*, void*) {}

// A script looks at the stream to have its frame size probed again and its
// mode follow the device's: it finds the stream or its absence, never one
// being created or freed.
TEST_F(LynxDeviceThreads, ScriptsWhileTheStreamComesAndGoes)
{
    const PluggedLynx board;
    const tq::testing::temp_folder folder{"lynx_script"};
    const std::string script = folder.write("wait.txt", "Wait, 1\r\n").string();
    oniutil::testing::FakeDriverServices services;
    LynxDriver driver(services.Raw());
    ASSERT_EQ(driver.initialize(&IgnoreDevice, &IgnoreDevice, nullptr, nullptr), ONI_STATUS_OK);
    oni::driver::DeviceBase* device = driver.deviceOpen(board.path.c_str(), nullptr);
    ASSERT_NE(device, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> streamsMade{0};
    std::thread streams([&] {
        while (!done) {
            oni::driver::StreamBase* stream = device->createStream(ONI_SENSOR_COLOR);
            if (stream == nullptr) continue;
            ++streamsMade;
            device->destroyStream(stream);
        }
    });
    const char* path = script.c_str();
    for (int run = 0; run < 20; ++run) {
        EXPECT_EQ(device->setProperty(DEVICE_PROPERTY_LOAD_CONFIG_FILE, &path, sizeof path), ONI_STATUS_OK) << run;
    }
    done = true;
    streams.join();
    EXPECT_GT(streamsMade, 0);
    driver.deviceClose(device);
    driver.shutdown();
}

}  // namespace
