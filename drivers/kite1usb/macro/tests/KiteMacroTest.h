#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KiteMacroCommon.h"
#include "MacroCategories.h"
#include "kestrel/KestrelIF.h"
#include "kite1usb_testing/KiteBoardLayers.h"
#include "kite1usb_testing/RegisterInfoText.h"
#include "kite1usb_testing/kite_sim_test.h"
#include "sextant/Sextant.h"
#include "tq/temp_folder.h"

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
