// A chip-id table file as sensor.chip_id_read_bit loads it through the real
// engine; the input is the file (or, by its first byte, a folder or FIFO in
// its place).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "MacroCategories.h"
#include "SensorCommands.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/SensorRegDataTable.h"
#include "sextant/Sextant.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const tq::testing::temp_folder folder("fuzz_chip_id_table");
    static const std::string macro = folder.write("load.mac", "sensor.chip_id_read_bit(\"cid.ini\")\n").string();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!tq::testing::place(folder / "cid.ini", tq::testing::asked_kind(bytes), bytes)) return 0;

    // The table's chip-id entries live on the host side only: no board needed.
    CSensorRegDataTable table(nullptr);
    CDialogInput boardSelection(nullptr, nullptr, nullptr, nullptr, &table, nullptr, nullptr);
    CMacroFileIF* file = CreateMacroFile("kite", false);
    file->vfRegisterCategory(DeleteMacroCategory, new CMacroCategoryCmdSensor_ChipIdReadBit(&table, &boardSelection),
                             false);
    if (file->vfLoad(macro.c_str())) file->vfRun();
    DeleteMacroFile(file);
    return 0;
}
