// A macro text run as an icf is: initialising, with the KITE and Kestrel
// commands registered, through the board access on a simulated KITE2. The
// macro file and the files its commands name sit in a temporary folder that
// is also the current folder, holding copies of the KITE2 icf data and of
// the chip-id, icf and exposure fixtures, so relative names reach real
// tables and nothing lands elsewhere. By its first byte the input may ask
// for a folder or FIFO in the macro file's place, which the run refuses.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "kite1usb/KiteBoardAccess.h"
#include "kite1usb_testing/PluggedKite.h"
#include "sim/fuzz_setup.h"
#include "source_paths.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

namespace {

// The folder with the fixtures copied in, made the current folder once.
struct MacroFolder {
    MacroFolder()
    {
        const std::string kite = KITE_FIXTURES;
        for (const std::string& fixtures :
             {kite + "/chip_id", kite + "/icf", std::string(EXPOSURE_FIXTURES), std::string(KITE2_ICFS)}) {
            std::filesystem::copy(fixtures, folder.path(), std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::current_path(folder.path());
    }
    tq::testing::temp_folder folder{"fuzz_kite_macro"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const sim::fuzz_setup setup;
    static const MacroFolder files;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string macro = (files.folder / "fuzz.icf").string();
    if (!tq::testing::place(macro, tq::testing::asked_kind(bytes), bytes)) return 0;

    sim::kite_board_options options;
    options.width = 64;
    options.height = 16;
    options.frame_rate.reset();
    const kite_testing::PluggedKite kite(options);
    KiteBoardAccess access;
    if (access.Initialize() && access.SelectBoard(kite.path)) access.RunMacro(macro, true);
    return 0;
}
