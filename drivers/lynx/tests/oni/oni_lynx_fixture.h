#pragma once

// OpenNI2 with libLYNX.so.0 of build/lib/OpenNI2/Drivers over LYNX boards
// the test plugs into the simulated bus; device events are recorded.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Before OpenNI2's headers, whose TRUE and FALSE macros would break the
// platform layer's constants of those names.
#include "../firmware_mode.h"
#include "sim/lynx_board.h"
#include "tq/clock.h"
#include "tq/usb/sim_bus.h"
#include "tq/win32/event.h"

#include <OniCAPI.h>
#include "oniutil_testing/openni_session.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace lynx_oni_testing {

using oniutil_testing::DeviceList;
using oniutil_testing::StartOpenNI;

using lynx_testing::FirmwareMode;

// The device's video modes as "<format> <width>x<height>@<fps>".
inline std::vector<std::string> ModeTexts(OniDeviceHandle device)
{
    std::vector<std::string> texts;
    const OniSensorInfo* sensor = oniDeviceGetSensorInfo(device, ONI_SENSOR_COLOR);
    for (int i = 0; sensor != nullptr && i < sensor->numSupportedVideoModes; ++i) {
        const OniVideoMode& m = sensor->pSupportedVideoModes[i];
        texts.push_back(std::to_string(m.pixelFormat) + " " + std::to_string(m.resolutionX) + "x" +
                        std::to_string(m.resolutionY) + "@" + std::to_string(m.fps));
    }
    return texts;
}

class OniLynxTest : public ::testing::Test
{
protected:
    ~OniLynxTest() override
    {
        if (stream != nullptr) oniStreamDestroy(stream);
        if (device != nullptr) oniDeviceClose(device);
        if (callbacks != nullptr) oniUnregisterDeviceCallbacks(callbacks);
        oniShutdown();
        tq::usb::sim_bus::instance().unplug_all();
    }

    std::string Plug(sim::lynx_board_options options = FirmwareMode())
    {
        boards.push_back(std::make_shared<sim::lynx_board>(std::move(options)));
        return tq::usb::sim_bus::instance().plug(boards.back());
    }


    // Follows OpenNI2's connect and disconnect callbacks.
    void ListenForDevices()
    {
        static OniDeviceCallbacks handlers{&OnConnected, &OnDisconnected, nullptr};
        ASSERT_EQ(oniRegisterDeviceCallbacks(&handlers, this, &callbacks), ONI_STATUS_OK);
    }

    // Waits on the project clock for the n-th event of a kind: up to a minute
    // of real time on the fast clock, since a loaded sanitized build can take
    // seconds to pass a plug through OpenNI2.
    bool WaitForEvent(const std::vector<std::string>& events, std::size_t n)
    {
        for (int tries = 0; tries < 60000; ++tries) {
            {
                std::lock_guard hold(eventLock);
                if (events.size() >= n) return true;
            }
            eventSeen.wait_for(std::chrono::milliseconds(100));
            eventSeen.reset();
        }
        return false;
    }

    void OpenOne(sim::lynx_board_options options = FirmwareMode())
    {
        const std::string path = Plug(std::move(options));
        ASSERT_NO_FATAL_FAILURE(StartOpenNI());
        ASSERT_EQ(oniDeviceOpen(path.c_str(), &device), ONI_STATUS_OK) << oniGetExtendedError();
    }

    void CreateStream() { ASSERT_EQ(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK); }

    OniFrame* ReadFrame()
    {
        int ready = -1;
        if (oniWaitForAnyStream(&stream, 1, &ready, 10000) != ONI_STATUS_OK) return nullptr;
        OniFrame* frame = nullptr;
        return oniStreamReadFrame(stream, &frame) == ONI_STATUS_OK ? frame : nullptr;
    }

    // Runs the board's script of that file name through the device property.
    OniStatus RunScript(const std::string& fileName) { return RunScriptAt(ScriptPath(fileName)); }

    // The full path of the board's script of that file name.
    std::string ScriptPath(const std::string& fileName)
    {
        static ConfigFileList list;
        int size = sizeof list;
        EXPECT_EQ(oniDeviceGetProperty(device, DEVICE_PROPERTY_CONFIG_FILE_LIST, &list, &size), ONI_STATUS_OK);
        for (int i = 0; i < list.count; ++i) {
            const std::string path = list.name[i];
            if (path.ends_with("/" + fileName)) return path;
        }
        ADD_FAILURE() << "no script " << fileName;
        return {};
    }

    // Runs the script file at `path` through the device property.
    OniStatus RunScriptAt(const std::string& path)
    {
        const char* name = path.c_str();
        return oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &name, sizeof name);
    }

    OniStatus SetInt(int id, int value) { return oniStreamSetProperty(stream, id, &value, sizeof value); }

    std::vector<std::shared_ptr<sim::lynx_board>> boards;
    OniDeviceHandle device = nullptr;
    OniStreamHandle stream = nullptr;
    OniCallbackHandle callbacks = nullptr;
    std::mutex eventLock;
    std::vector<std::string> connected;
    std::vector<std::string> disconnected;
    tq::win32::Event eventSeen{true, false};
    tq::clock::scoped_scale fastClock{0.01};

private:
    static void ONI_CALLBACK_TYPE OnConnected(const OniDeviceInfo* info, void* self)
    {
        Record(self, static_cast<OniLynxTest*>(self)->connected, info);
    }
    static void ONI_CALLBACK_TYPE OnDisconnected(const OniDeviceInfo* info, void* self)
    {
        Record(self, static_cast<OniLynxTest*>(self)->disconnected, info);
    }
    static void Record(void* self, std::vector<std::string>& events, const OniDeviceInfo* info)
    {
        auto& test = *static_cast<OniLynxTest*>(self);
        {
            std::lock_guard hold(test.eventLock);
            events.emplace_back(info->uri);
        }
        test.eventSeen.set();
    }
};

}  // namespace lynx_oni_testing
