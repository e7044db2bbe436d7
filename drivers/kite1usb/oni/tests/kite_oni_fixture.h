#pragma once

// OpenNI2 with libKITE.so.0 of build/lib/OpenNI2/Drivers over simulated
// KITE boards the test plugs first; OpenNI2 is shut down and the boards
// unplugged afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Before OpenNI2's headers, whose TRUE and FALSE macros would break the
// platform layer's constants of those names.
#include "kite1usb_testing/PluggedKite.h"

#include <OniCAPI.h>
#include "oniutil_testing/openni_session.h"
#include "tq/clock.h"

#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace kite_oni_testing {

using oniutil_testing::DeviceList;
using oniutil_testing::StartOpenNI;

class KiteOniTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (stream != nullptr) oniStreamDestroy(stream);
        if (device != nullptr) oniDeviceClose(device);
        oniShutdown();
        boards.clear();
    }

    kite_testing::PluggedKite& Plug(sim::kite_board_options options = {})
    {
        boards.push_back(std::make_unique<kite_testing::PluggedKite>(std::move(options)));
        return *boards.back();
    }

    static sim::kite_board_options OfKind(std::uint8_t kind)
    {
        sim::kite_board_options options;
        options.kind = kind;
        return options;
    }

    // Plugs one board, starts OpenNI2 and opens it. Call through
    // ASSERT_NO_FATAL_FAILURE.
    void OpenOne(sim::kite_board_options options = {})
    {
        Plug(std::move(options));
        ASSERT_NO_FATAL_FAILURE(StartOpenNI());
        ASSERT_EQ(oniDeviceOpen(boards.back()->path.c_str(), &device), ONI_STATUS_OK) << oniGetExtendedError();
    }

    OniStatus LoadIcf(const std::string& pathOrName)
    {
        const char* text = pathOrName.c_str();
        return oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &text, sizeof(text));
    }

    // Opens the board with an icf and creates the stream.
    void OpenStreaming(const std::string& icf, sim::kite_board_options options = {})
    {
        ASSERT_NO_FATAL_FAILURE(OpenOne(std::move(options)));
        ASSERT_EQ(LoadIcf(icf), ONI_STATUS_OK) << oniGetExtendedError();
        ASSERT_EQ(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
    }

    // The next frame, owned by the caller (oniFrameRelease); null when none
    // came within a generous wait.
    OniFrame* ReadFrame()
    {
        int ready = -1;
        if (oniWaitForAnyStream(&stream, 1, &ready, 20000) != ONI_STATUS_OK) return nullptr;
        OniFrame* frame = nullptr;
        return oniStreamReadFrame(stream, &frame) == ONI_STATUS_OK ? frame : nullptr;
    }

    static std::string ExtendedError() { return oniGetExtendedError(); }

    // The boards' pacing and the capture and power sequences' pauses run on
    // the project clock, ten times faster here as in the KITE tools' tests;
    // a wait for a frame or an answer still lasts its real time.
    tq::clock::scoped_scale fastClock{0.1};
    std::vector<std::unique_ptr<kite_testing::PluggedKite>> boards;
    OniDeviceHandle device = nullptr;
    OniStreamHandle stream = nullptr;
};

inline constexpr const char* kMipiIcf = "KITE2/sim_mipi.icf";

}  // namespace kite_oni_testing
