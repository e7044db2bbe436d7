// A macro text run as an icf run is, with the KITE and Kestrel commands
// registered and initialising, against a simulated KITE2; its file arguments
// resolve inside a temporary folder. Waits run on a fast project clock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kite1usb/KiteBoardAccess.h"
#include "kite1usb_testing/PluggedKite.h"
#include "tq/clock.h"
#include "tq/temp_folder.h"

namespace {

constexpr double kFastClock = 0.0001;

struct Rig
{
    Rig()
    {
        tq::clock::set_scale(kFastClock);
        access.Initialize();
        access.SelectBoard(board.path);
    }
    tq::testing::temp_folder folder{"fuzz_kite_macro"};
    kite_testing::PluggedKite board;
    KiteBoardAccess access;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Rig rig;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string path = rig.folder.write("fuzz.icf", std::string(text)).string();
    rig.access.RunMacro(path, true);
    return 0;
}
