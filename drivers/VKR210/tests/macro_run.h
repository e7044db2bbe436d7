#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access_rig.h"

namespace vkr_test {

// A VKR210 board of the Garnet architecture.
sim::vkr_board_options GarnetBoard();

struct MacroOutcome
{
    bool succeeded = false;
    // The engine's messages of a failed load or run, in order.
    std::vector<std::string> errors;
    // True when one message holds `text`.
    bool HasError(const std::string& text) const;
};

// Writes `text` as a macro file into the rig's driver folder and runs it
// with the driver's commands as the device runs its macro files.
MacroOutcome RunMacroText(AccessRig& rig, const std::string& text, bool icfLoad = false);

// The integer a macro left in the input panel's variable `name`; fails the
// test when there is none.
int IntVariable(AccessRig& rig, const std::string& name);

// What the rig's board saw on its buses after `sequence`, one line each as
// the journal prints it without the device ("i2c write 10 00040600 0 00",
// "i2c_burst ch0 36 1234aa").
std::vector<std::string> BoardTrafficSince(AccessRig& rig, std::uint64_t sequence);
std::uint64_t JournalMark();

}  // namespace vkr_test
