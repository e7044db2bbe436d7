#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kite1usb/BoardModule.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/DviRegDataTable.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/USBModuleGlobal.h"
#include "kite1usb_testing/kite_sim_test.h"
#include "sextant/Sextant.h"
#include "tq/temp_folder.h"

// One macro snippet and what it must leave in the board's journal.
struct KiteMacroCase
{
    const char* name;  // the test's name: letters, digits and '_'
    std::string macro;
    std::string error = {};                       // a message the run must report; empty: the run succeeds
    std::vector<sim::kite_record> records = {};   // sent in this order (others may lie between)
    std::vector<std::uint8_t> absent = {};   // commands never sent
    std::uint8_t kind = sim::kite_kind::kite2;
    std::array<std::uint8_t, 4> rtl{'2', '3', '0', 'V'};
    bool initialising = false;
};

// The KITE commands in a macro file of the real engine, run against a
// simulated board whose adjust data the board module has read.
class KiteMacroTest : public KiteSimTest
{
protected:
    ~KiteMacroTest() override;

    void PlugBoard(std::uint8_t kind = sim::kite_kind::kite2, std::array<std::uint8_t, 4> rtl = {'2', '3', '0', 'V'});
    // Loads and runs `text`; the macro file lives until the next run.
    bool RunMacro(const std::string& text, bool initialising = false);
    // Plugs the case's board, runs its macro and checks the outcome.
    void Check(const KiteMacroCase& c);

    std::vector<std::string> Errors() const;
    // A command object of the last run's macro file.
    template <class T>
    const T* Command(const char* category, const char* property)
    {
        return dynamic_cast<const T*>(m_file->vfGetMacroCategoryObject(category, property));
    }

    // Values the macro handed to test.record(v), in order.
    std::vector<std::int32_t> recorded;
    CSensorRegDataTable dataTable{&module};
    CDviRegDataTable dviTable{&module, 4};
    CBoardModule extBoard;
    CUSBModuleGlobal boardList;
    CDialogInput selection{&boardList, nullptr, &module, &extBoard, &dataTable, nullptr, &dviTable};

private:
    void Register(bool initialising);

    tq::testing::temp_folder m_folder{"kite_macro"};
    CMacroFileIF* m_file = nullptr;
};

inline void PrintTo(const KiteMacroCase& c, std::ostream* os)
{
    *os << c.name;
}

// One test per row of a case table.
class KiteMacroCaseTest : public KiteMacroTest, public testing::WithParamInterface<KiteMacroCase>
{
};

std::string CaseName(const testing::TestParamInfo<KiteMacroCase>& info);

// The records of the journal with one of these commands.
std::vector<sim::kite_record> RecordsOf(const std::vector<sim::kite_record>& all,
                                        std::initializer_list<std::uint8_t> commands);
