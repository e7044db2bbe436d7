#pragma once

// What the LYNX file fuzz targets share: a simulated LYNX301 already running
// its firmware, plugged once, its transport, and a folder for the files an
// input names (or the folder or FIFO it asks for there). Files can ask for
// waits of up to 2^32 ms, so the clock runs ten times faster than the shared
// setup's: such a wait passes in about 4 s, and the project timeline still
// lasts hours of fuzzing.

#include "lynx/USBModule.h"

#include "sim/fuzz_setup.h"
#include "sim/lynx_board.h"
#include "tq/clock.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/sim_bus.h"

#include <memory>
#include <string>
#include <string_view>

namespace lynx::fuzz {

struct FuzzBoard
{
    sim::fuzz_setup setup;

    FuzzBoard()
    {
        tq::clock::set_scale(1e-6);
        sim::lynx_board_options options;
        options.in_firmware_mode = true;
        options.serial = "LYNXFUZZ";
        board = std::make_shared<sim::lynx_board>(options);
        const std::string path = tq::usb::sim_bus::instance().plug(board);
        usbModule = std::make_unique<CUSBModule>(tq::usb::lynx_interface_guid, board->model().sensor_target, path);
    }

    // The file `name` of the folder, holding the input; or the folder or
    // FIFO of that name the input asks for, which the readers must refuse.
    std::string Write(const std::string& name, const std::uint8_t* data, std::size_t size) const
    {
        const std::string_view bytes(reinterpret_cast<const char*>(data), size);
        tq::testing::place(folder / name, tq::testing::asked_kind(bytes), bytes);
        return (folder / name).string();
    }

    std::shared_ptr<sim::lynx_board> board;
    std::unique_ptr<CUSBModule> usbModule;
    tq::testing::temp_folder folder{"lynx_fuzz"};
};

}  // namespace lynx::fuzz
