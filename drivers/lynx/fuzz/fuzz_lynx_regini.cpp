// A register ini file from the input is applied to the simulated board, with
// the register information of the tests' fixtures loaded for named lines.

#include "lynx/ImportRegIni.h"
#include "lynx/RegInfoManager.h"

#include "fuzz_board.h"
#include "source_paths.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static lynx::fuzz::FuzzBoard fuzz;
    static RegInfoManager regInfo(fuzz.usbModule.get());
    static const bool loaded = regInfo.LoadRegInfo(LYNX_FUZZ_REGINFO) == ONI_STATUS_OK;
    if (!loaded) {
        return 0;
    }
    ImportRegIni(*fuzz.usbModule, regInfo).Import(fuzz.Write("regs.ini", data, size));
    return 0;
}
