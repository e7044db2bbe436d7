// A bring-up script from the input runs on the simulated board; the files
// its commands may name (reginfo.csv, gain.conf, regs.ini) lie beside it.

#include "lynx/AutoTestDevice.h"
#include "lynx/AutoTestManager.h"

#include "fuzz_board.h"
#include "source_paths.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace {

class AnyDepthDevice : public AutoTestDevice
{
public:
    OniStatus SetSensorBitDepth(int bits) override { return bits == 16 ? ONI_STATUS_OK : ONI_STATUS_BAD_PARAMETER; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static lynx::fuzz::FuzzBoard fuzz;
    static AnyDepthDevice device;
    static AutoTestManager manager(device, *fuzz.usbModule);
    static const bool copied = [] {
        std::error_code error;
        for (const char* name : {"reginfo.csv", "gain.conf", "regs.ini"}) {
            std::filesystem::copy_file(std::filesystem::path(LYNX_FUZZ_FILES) / name, fuzz.folder / name, error);
        }
        return !error;
    }();
    if (!copied) {
        return 0;
    }
    manager.AutoTestParser(fuzz.Write("script.txt", data, size).c_str());
    return 0;
}
