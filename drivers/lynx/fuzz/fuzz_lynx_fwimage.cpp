// The input is a controller firmware image that the transport downloads to
// a simulated LYNX board in boot mode. The record walk never reads outside
// the image, and an image it refuses sends nothing to the board.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "lynx/FirmwareImageRecords.h"
#include "lynx/USBModule.h"
#include "sim/fuzz_setup.h"
#include "sim/lynx_board.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/sim_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static sim::fuzz_setup setup;
    sim::lynx_board_options options;
    options.serial = "FUZZ";
    auto board = std::make_shared<sim::lynx_board>(options);
    auto& bus = tq::usb::sim_bus::instance();
    const std::string path = bus.plug(board);
    const bool wellFormed = WalkFirmwareImage(data, size).has_value();
    {
        CUSBModule usb(tq::usb::lynx_interface_guid, board->model().sensor_target, path);
        usb.TransferFirmwareImage(data, size);
    }
    if (!wellFormed && board->load_requests() != 0) std::abort();
    bus.unplug(path);
    return 0;
}
