// A register information file from the input is loaded, and every field it
// yields is written on the simulated board with a value from the input.

#include "lynx/RegInfoManager.h"

#include "fuzz_board.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static lynx::fuzz::FuzzBoard fuzz;
    RegInfoManager manager(fuzz.usbModule.get());
    manager.LoadRegInfo(fuzz.Write("reginfo.csv", data, size));
    std::uint32_t value = 0;
    std::memcpy(&value, data, std::min(size, sizeof value));
    for (const RegInfo& entry : std::vector<RegInfo>(manager.Entries())) {
        manager.WriteReg(entry.name.c_str(), value);
    }
    return 0;
}
