#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KiteMacroCommon.h"
#include "MacroCategories.h"
#include "kestrel/KestrelIF.h"
#include "kite1usb_testing/KiteBoardLayers.h"
#include "kite1usb_testing/kite_sim_test.h"
#include "sextant/Sextant.h"
#include "tq/temp_folder.h"

// Stands for com.control and com.config while those commands are not
// registered by RegisterMacroCategories: records the control type of the
// control codes 0x2xx (I2C) and 0x3xx (SPI).
class ControlTypeStandIn : public kite_macro::KiteCommand, public kite_macro::ControlTypeSource
{
public:
    explicit ControlTypeStandIn(const char* property) : KiteCommand("com", property, false, false) {}
    bool vfRun(CMacroPropertyIF* call) override
    {
        std::int32_t code = 0;
        if (!kite_macro::ReadIntArg(*call, 0, kite_macro::kAnyValue, code)) return false;
        m_type = (code & 0xF00) == 0x200 ? SENSOR_IF_I2C : SENSOR_IF_SPI;
        return true;
    }
    std::uint32_t GetControlType() const override { return m_type; }

private:
    std::uint32_t m_type = SENSOR_IF_NONE;
};

// A register information file: little-endian below 0x3000, big-endian from
// there; GAIN on both wires, SPI_ONLY on the three-wire bus alone.
inline constexpr const char* kRegisterInfo =
    "[ENDIAN]\nL:0x0000..0x2FFF\nB:0x3000..0xFFFF\n"
    "[REGISTER]\nREGISTER_NAME, ADDRESS_2WIRE, ADDRESS_3WIRE, LSB, LENGTH, RW, FUNCTION, DESCRIPTION\n"
    "GAIN, 0x3000, 0x0030, 0, 8, RW, gain, \"analog gain\"\n"
    "STATUS, 0x3002, , 0, 4, RO, status, ready bits\n"
    "MODE, 0x3002, , 4, 4, RW, mode, output mode\n"
    "NIBBLE, 0x3006, , 0, 4, RW, nibble, low bits\n"
    "TRIGGER, 0x3008, , 0, 8, WO, trigger, start\n"
    "LOCKED, 0x300A, , 0, 8, RO, locked, fixed\n"
    "SPI_ONLY, , 0x0040, 0, 8, RW, spi, three-wire only\n";

// The KITE commands and the exposure plug-in registered into macro files run
// by the real engine against a simulated board, as the board access runs
// them.
class KiteMacroTest : public KiteSimTest, protected KiteBoardLayers
{
protected:
    KiteMacroTest() : KiteBoardLayers(module) {}
    ~KiteMacroTest() override
    {
        for (CMacroFileIF*& file : files) DeleteMacroFile(file);
        DeleteKestrelFile(&kestrel);
    }

    // Loads and runs `text` in a fresh macro file; its error list.
    std::vector<std::string> Run(const std::string& text, bool initialise = true)
    {
        CMacroFileIF* file = CreateMacroFile("kite", false);
        files.push_back(file);
        kestrel->RegisterMacroCategory(file);
        RegisterMacroCategories(file, &module, &extBoard, &dataTable, &infoTable, &dviTable, &dialog, kestrel,
                                initialise);
        for (const char* property : {"control", "config"}) {
            if (file->vfGetMacroCategoryObject("com", property) == nullptr) {
                file->vfRegisterCategory(DeleteMacroCategory, new ControlTypeStandIn(property), false);
            }
        }
        const std::string path = folder.write("run" + std::to_string(files.size()) + ".mac", text + "\n").string();
        if (file->vfLoad(path.c_str())) file->vfRun();
        std::vector<std::string> errors;
        for (std::uint32_t i = 0; i < file->vfGetErrorCount(); ++i) errors.emplace_back(file->vfGetErrorMessage(i));
        return errors;
    }

    // The integer a macro stored with system.variable("name") = value.
    static long Variable(const char* name)
    {
        long value = -1;
        GetSystemVariable(name, value);
        return value;
    }

    std::string Write(const std::string& name, const std::string& text) const
    {
        return folder.write(name, text).string();
    }

    tq::testing::temp_folder folder{"kite_macro_test"};
    CKestrelIF* kestrel = CreateKestrelFile();
    std::vector<CMacroFileIF*> files;
};

// Whether one of the messages contains `text` (empty: whether there are none).
inline bool HasMessage(const std::vector<std::string>& messages, const std::string& text)
{
    if (text.empty()) return messages.empty();
    for (const std::string& message : messages) {
        if (message.find(text) != std::string::npos) return true;
    }
    return false;
}
