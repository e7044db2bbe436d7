// The input is the byte stream a LYNX board sends on its frame pipe: the
// grabber probes the geometry from it and then reads frames into buffers of
// the probed size. Nothing is read or written outside those buffers.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lynx/Grabber.h"
#include "lynx/LynxCommandPacket.h"
#include "lynx/USBModule.h"
#include "sim/fuzz_setup.h"
#include "sim/lynx_board.h"
#include "tq/clock.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/sim_bus.h"

namespace {

// A running board whose frame pipe serves the fuzz input, in the lengths
// asked for, and then nothing.
class StreamBoard : public sim::lynx_board
{
public:
    StreamBoard() : lynx_board(Options()) {}

    void Serve(const std::uint8_t* data, std::size_t size) { stream.assign(data, data + size); }

    tq::usb::bulk_answer bulk_in(std::uint8_t endpoint, std::span<std::uint8_t> buffer) override
    {
        if (endpoint != lynx::kFrameInPipe) return lynx_board::bulk_in(endpoint, buffer);
        if (stream.empty()) return tq::usb::bulk_answer::nak();
        const std::size_t length = std::min(buffer.size(), stream.size());
        std::memcpy(buffer.data(), stream.data(), length);
        stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
        return tq::usb::bulk_answer::data(length);
    }

private:
    static sim::lynx_board_options Options()
    {
        sim::lynx_board_options options;
        options.in_firmware_mode = true;
        options.serial = "LYNXFRAMES";
        return options;
    }

    std::vector<std::uint8_t> stream;
};

constexpr int kFramesPerInput = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static sim::fuzz_setup setup;
    static const auto board = [] {
        tq::clock::set_scale(1e-6);  // a pipe time-out passes in microseconds
        auto made = std::make_shared<StreamBoard>();
        tq::usb::sim_bus::instance().plug(made);
        return made;
    }();
    static CUSBModule usb(tq::usb::lynx_interface_guid, board->model().sensor_target,
                          tq::usb::sim_bus::instance().plugged().front());
    board->Serve(data, size);
    usb.SetMipiSofEof(size > 0 && (data[0] & 1) != 0);
    CGrabber grabber(&usb, 16, nullptr, size > 1 && (data[1] & 1) != 0 ? 1 : 3);
    if (!usb.AddOpenRef()) return 0;
    if (grabber.ProbeFrameGeometry()) {
        std::vector<std::uint8_t> frame(grabber.FrameBytes());
        for (int i = 0; i < kFramesPerInput; ++i) grabber.TransferFrameData(frame.data());
    }
    usb.ReleaseOpenRef();
    return 0;
}
