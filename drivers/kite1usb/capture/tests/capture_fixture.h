#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

// First: the platform's Windows types must come before OpenNI2's TRUE and FALSE.
#include "kite1usb_testing/kite_sim_test.h"

#include "kite1usb/DialogInput.h"
#include "kite1usb/DviRegDataTable.h"
#include "kite1usb/SensorCtrl.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/SensorRegInfoTable.h"
#include "oniutil_testing/guarded_stream_services.h"
#include "tq/win32/event.h"

// A sensor control on a simulated board, with the stream's side (frame
// services whose buffers carry guard bytes, and the manual-reset event) as
// the image stream would hand them over.
class CaptureTest : public KiteSimTest
{
protected:
    // The board selection handed over as the board access does it.
    CaptureTest() { sensor.SetDialogInput(&dialog); }

    // Plugs the board and sizes the stream's frames as the stream would:
    // the data size rounded up to 1024.
    void PlugAndQuerySize(std::uint8_t kind = sim::kite_kind::kite2)
    {
        PlugKind(kind);
        ASSERT_TRUE(sensor.GetFrameDataSize(10, &width, &height, &size));
        services.SetRequiredFrameSize(static_cast<int>((size + 1023) / 1024 * 1024));
    }

    CGrabberLoopThread& Grabber() { return *sensor.GetGrabber(); }

    // The next frame the grabber hands over, now the test's; null when none
    // comes (the grabber ended).
    OniFrame* NextFrame()
    {
        while (event.wait_for(std::chrono::hours(1))) {
            event.reset();
            if (OniFrame* frame = Grabber().TakeLatestFrame()) return frame;
            if (!Grabber().IsRunning()) return nullptr;
        }
        return nullptr;
    }

    // The board's own counter in the frame's first four bytes.
    static std::uint32_t BoardCounter(const OniFrame* frame)
    {
        std::uint32_t counter = 0;
        std::memcpy(&counter, frame->data, sizeof counter);
        return counter;
    }

    // Capture-control records (0x86) with this code sent so far.
    std::size_t CaptureCommands(std::uint8_t code) const
    {
        std::size_t count = 0;
        for (const auto& record : board->records()) count += record == Record(0x86, code) ? 1 : 0;
        return count;
    }

    template <class Predicate>
    static bool Eventually(Predicate done)
    {
        for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t size = 0;
    oniutil::testing::GuardedStreamServices services;
    tq::win32::Event event{true, false};
    CDialogInput dialog{nullptr, nullptr, &module, nullptr, nullptr, nullptr, nullptr};
    CSensorRegDataTable dataTable{&module};
    CSensorRegInfoTable infoTable;
    CDviRegDataTable dviTable{&module, 4};
    // Last, so that its grabber thread ends before what it uses goes.
    CSensorCtrl sensor{&module, nullptr, &dataTable, &infoTable, &dviTable};
};
