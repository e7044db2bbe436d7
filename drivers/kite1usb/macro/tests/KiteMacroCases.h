#pragma once

#include <gmock/gmock.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "KiteMacroTest.h"

// One macro snippet and what it must leave in the board's journal.
struct KiteMacroCase
{
    const char* name;  // the test's name: letters, digits and '_'
    std::string macro;
    std::string error = {};                      // a message the run must report; empty: the run succeeds
    std::vector<sim::kite_record> records = {};  // sent in this order (others may lie between)
    std::vector<std::uint8_t> absent = {};       // commands never sent
    std::uint8_t kind = sim::kite_kind::kite2;
    std::array<std::uint8_t, 4> rtl{'2', '3', '0', 'V'};
    bool initialise = true;
};

inline void PrintTo(const KiteMacroCase& c, std::ostream* os)
{
    *os << c.name;
}

// The macro runs against a board of a chosen kind and RTL version whose
// adjust data the board module has read.
class KiteBoardMacroTest : public KiteMacroTest
{
protected:
    void PlugBoard(std::uint8_t kind = sim::kite_kind::kite2, std::array<std::uint8_t, 4> rtl = {'2', '3', '0', 'V'});
    // Plugs the case's board, runs its macro and checks the outcome.
    void Check(const KiteMacroCase& c);

    // A command object of the last run's macro file.
    template <class T>
    const T* Command(const char* category, const char* property) const
    {
        return dynamic_cast<const T*>(files.back()->vfGetMacroCategoryObject(category, property));
    }
};

// One test per row of a case table.
class KiteMacroCaseTest : public KiteBoardMacroTest, public testing::WithParamInterface<KiteMacroCase>
{
};

std::string CaseName(const testing::TestParamInfo<KiteMacroCase>& info);

// The records of the journal with one of these commands.
std::vector<sim::kite_record> RecordsOf(const std::vector<sim::kite_record>& all,
                                        std::initializer_list<std::uint8_t> commands);
