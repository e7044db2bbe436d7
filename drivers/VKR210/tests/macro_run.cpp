/*
 * Runs macro text through a rig's register access and collects what a test can check afterwards:
 * the engine's messages, the variables left in the input panel and the board's bus traffic.
 * Messages are picked out by their position in the log, traffic by a journal sequence number. Take
 * JournalMark before the action and hand it to BoardTrafficSince after it.
 */
#include "macro_run.h"

#include <gtest/gtest.h>

#include "panel/CDialogInput.h"
#include "tq/usb/sim_bus.h"

namespace vkr_test {

sim::vkr_board_options GarnetBoard()
{
    sim::vkr_board_options options;
    options.garnet = true;
    return options;
}

bool MacroOutcome::HasError(const std::string& text) const
{
    for (const auto& error : errors) {
        if (error.find(text) != std::string::npos) return true;
    }
    return false;
}

MacroOutcome RunMacroText(AccessRig& rig, const std::string& text, bool icfLoad)
{
    static int made = 0;
    const std::string path = rig.Tree().Write("run" + std::to_string(++made) + ".mac", text).string();
    // Counted before the run and used below as an index into Messages(), so both lists must match
    // entry for entry.
    const std::size_t logged = rig.Log().Entries().size();
    MacroOutcome outcome;
    outcome.succeeded = rig.Access().RunMacro(path, false, icfLoad);
    // The run logs its failure, then each of the engine's messages.
    const auto messages = rig.Messages();
    bool listed = false;
    for (std::size_t i = logged; i < messages.size(); ++i) {
        // Tested before the flag is updated, so the "Failed to load" line itself is left out: A,
        // Failed, B, C gives B and C.
        if (listed) outcome.errors.push_back(messages[i]);
        listed = listed || messages[i].rfind("Failed to load macro file: ", 0) == 0;
    }
    return outcome;
}

int IntVariable(AccessRig& rig, const std::string& name)
{
    int value = 0;
    EXPECT_TRUE(rig.Access().GetDialogInput()->GetIntVariable(name, &value)) << name;
    return value;
}

std::vector<std::string> BoardTrafficSince(AccessRig& rig, std::uint64_t sequence)
{
    std::vector<std::string> lines;
    for (auto entry : tq::usb::sim_bus::instance().journal().entries_after(sequence)) {
        const bool onBus = entry.kind == tq::usb::journal_kind::i2c || entry.kind == tq::usb::journal_kind::i2c_burst;
        if (!onBus || entry.device != rig.BoardPath()) continue;
        entry.device.clear();
        lines.push_back(tq::usb::to_text(entry));
    }
    return lines;
}

std::uint64_t JournalMark()
{
    return tq::usb::sim_bus::instance().journal().last_sequence();
}

}  // namespace vkr_test
