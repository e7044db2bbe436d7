// The input is a controller firmware image file that the transport downloads
// to a simulated LYNX board in boot mode; or the folder or FIFO the input
// asks for in its place, which is refused at once. The record walk never
// reads outside the image, and an image it refuses sends nothing to the
// board.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "lynx/FirmwareImageRecords.h"
#include "lynx/USBModule.h"
#include "sim/fuzz_setup.h"
#include "sim/lynx_board.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/sim_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static sim::fuzz_setup setup;
    static const tq::testing::temp_folder folder{"lynx_fwimage_fuzz"};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto kind = tq::testing::asked_kind(bytes);
    const std::string file = (folder / "fw.img").string();
    if (!tq::testing::place(file, kind, bytes)) return 0;
    sim::lynx_board_options options;
    options.serial = "FUZZ";
    auto board = std::make_shared<sim::lynx_board>(options);
    auto& bus = tq::usb::sim_bus::instance();
    const std::string path = bus.plug(board);
    const bool wellFormed = kind == tq::testing::path_kind::file && WalkFirmwareImage(data, size).has_value();
    {
        CUSBModule usb(tq::usb::lynx_interface_guid, board->model().sensor_target, path);
        usb.DownloadFirmware(file);
    }
    if (!wellFormed && board->load_requests() != 0) std::abort();
    bus.unplug(path);
    return 0;
}
