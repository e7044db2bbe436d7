/*
 * Runs KitePowerCtrl's power-on and power-off sequences on a simulated board and checks the order
 * of the bus traffic, the log messages and the state left in the register tables.
 * NotingBoardAccess writes macro runs into the same bus journal as the transfers, and Summary
 * condenses that journal into a short list that can be compared as a whole. The journal is read
 * from the most recent PlugKind on, so a test has to plug its board before running a sequence.
 * Failure tests look at the last two messages: the specific cause, then the general one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kite1usb/KitePowerCtrl.h"
#include "kite1usb_testing/kite_sim_test.h"

namespace {

// The log source whose messages the tests read; the sequence's own wording is compared literally,
// so a changed text breaks them.
constexpr const char* kMask = "KitePowerCtrl";

// The board access as the power-on sequence sees it: each macro run is a
// note in the bus journal, so it shows in order with the transfers.
class NotingBoardAccess : public KiteBoardAccessIF
{
public:
    bool RunMacro(const std::string& path, bool initialising) override
    {
        tq::usb::sim_bus::instance().journal().note("RunMacro " + path + (initialising ? " initialising" : ""));
        return result;
    }
    // What RunMacro answers. The note is written either way, so a failing macro still shows in the
    // journal.
    bool result = true;
};

std::string Hex(unsigned value)
{
    // Two upper-case digits with a leading zero, so 2 becomes "02"; the buffer has ample room for
    // the byte values passed here.
    char text[8];
    std::snprintf(text, sizeof(text), "%02X", value);
    return text;
}

// The journal as a short list: FPGA records and fetches by command, the CPU
// reset, EEPROM reads, pipe resets and the notes; runs of one item once.
std::vector<std::string> Summary(const std::vector<tq::usb::journal_entry>& entries)
{
    std::vector<std::string> items;
    for (const auto& entry : entries) {
        std::string item;
        if (entry.kind == tq::usb::journal_kind::control && entry.setup.request == 0xF5) {
            // The command is the first byte of the data stage; at() throws on an empty one instead
            // of reading past it.
            item = "record " + Hex(entry.data.at(0));
        } else if (entry.kind == tq::usb::journal_kind::control && entry.setup.request == 0xF2) {
            // A fetch carries its command in the high byte of the setup value: 0x3100 >> 8 gives
            // 0x31, listed as "fetch 31".
            item = "fetch " + Hex(entry.setup.value >> 8);
        } else if (entry.kind == tq::usb::journal_kind::control && entry.setup.request == 0xF6) {
            item = "cpu reset";
        } else if (entry.kind == tq::usb::journal_kind::i2c && entry.slave == 0xA2 && entry.i2c_read) {
            item = "eeprom reads";
        } else if (entry.kind == tq::usb::journal_kind::pipe_reset) {
            item = "pipe reset " + Hex(entry.endpoint);
        } else if (entry.kind == tq::usb::journal_kind::note) {
            item = entry.text;
        } else {
            // Skipped entries leave no gap, so two equal items with only skipped traffic between
            // them still merge into one.
            continue;
        }
        // Only neighbours are merged: a repeated EEPROM read shows once, but an item that returns
        // after a different one is listed again.
        if (items.empty() || items.back() != item) items.push_back(item);
    }
    return items;
}

class PowerCtrlTest : public KiteSimTest
{
protected:
    // As the base's, and the journal read from this plug on.
    void PlugKind(std::uint8_t kind)
    {
        KiteSimTest::PlugKind(kind);
        // The mark is taken after plugging, which keeps the traffic of the plug itself and of
        // earlier boards out of Journal().
        journalStart = tq::usb::sim_bus::instance().journal().last_sequence();
    }

    std::vector<tq::usb::journal_entry> Journal() const
    {
        return tq::usb::sim_bus::instance().journal().entries_after(journalStart);
    }

    KitePowerCtrl MakePowerCtrl(const std::string& icfPath, KiteBoardAccessIF* boardAccess)
    {
        // The one module fills two constructor parameters; the tables are passed by address and
        // have to outlive the returned object.
        return KitePowerCtrl(&module, &module, &dataTable, &infoTable, &dviTable, boardAccess, icfPath);
    }

    std::uint64_t journalStart = 0;
    // The tables take the address of module, a base class member, which is constructed before
    // them.
    CSensorRegDataTable dataTable{&module};
    CSensorRegInfoTable infoTable;
    CDviRegDataTable dviTable{&module, 4};
    NotingBoardAccess access;
};

TEST_F(PowerCtrlTest, Kite2WithMipiBuildRunsEveryStepInOrder)
{
    PlugKind(sim::kite_kind::kite2);
    // The three tables are filled beforehand so that the checks at the end can tell a cleared
    // table from one that was never used.
    dataTable.SetIfMode(SENSOR_IF_I2C);
    dataTable.AddRegister(0x3000, 0, 8);
    infoTable.AddField(0x3000, "GAIN", 0, 8, 2, 1, "", 0);
    dviTable.WriteRegister8(0x0100, 1);

    auto power = MakePowerCtrl("C:\\kite\\sensor board.icf", &access);
    ASSERT_TRUE(power.PowerOnSequence());
    EXPECT_FALSE(power.IsBusy());

    // The order matters as much as the content: the address record precedes the CPU reset, the
    // EEPROM is read after it, and the macro runs last, once the MIPI record and both pipe resets
    // are done.
    const std::vector<std::string> expected{
        "record 38", "fetch 31",      "cpu reset",     "eeprom reads",
        "record 45", "pipe reset 81", "pipe reset 02", "RunMacro C:\\kite\\sensor board.icf initialising"};
    EXPECT_EQ(Summary(Journal()), expected);
    EXPECT_EQ(board->last_record(0x45), Record(0x45, 0x80, 0x03, 0x00, 0x10));
    EXPECT_EQ(board->last_record(0x38), Record(0x38, 0x00));
    EXPECT_EQ(board->cpu_reset_value(), 0);

    const auto entries = Journal();
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        if (entries[i].kind == tq::usb::journal_kind::control && entries[i].setup.request == 0xF6) {
            // The entry after the reset must come at least 2000 ms later, which proves that the
            // sequence waits before it talks to the board again. The loop stops one short of the
            // end because it looks at the following entry.
            EXPECT_GE(entries[i + 1].time - entries[i].time, std::chrono::milliseconds(2000));
        }
    }

    const std::vector<std::string> messages{"PowerOnSequence start",
                                            "FPGACmdSetFpgaAddr",
                                            "RegDataTable::InitRegisterTable",
                                            "RegInfoTable::InitRegisterTable",
                                            "DviRegDataTable::InitRegisterTable",
                                            "ResetCPU",
                                            "ReadKITEAdjustData",
                                            "MIPI mode initialize",
                                            "PowerOnSequence end"};
    EXPECT_EQ(Messages(kMask), messages);
    // Back to the cleared state: interface mode 255, no register 0x3000, no field addresses and no
    // DVI pages.
    EXPECT_EQ(dataTable.GetIfMode(), 255u);
    EXPECT_FALSE(dataTable.ReadRegister(0x3000, false));
    EXPECT_TRUE(infoTable.GetAddressMap().empty());
    EXPECT_TRUE(dviTable.BuildDviPages(0).empty());
}

TEST_F(PowerCtrlTest, PathWithoutIcfFailsAfterThePipeResets)
{
    PlugKind(sim::kite_kind::kite2);
    auto power = MakePowerCtrl("/kite/sensor.ini", &access);
    EXPECT_FALSE(power.PowerOnSequence());
    const auto summary = Summary(Journal());
    ASSERT_FALSE(summary.empty());
    // A pipe reset as the last item shows that the wrong extension is noticed only after the board
    // was set up, and that no macro was run.
    EXPECT_EQ(summary.back(), "pipe reset 02");
    const auto messages = Messages(kMask);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Unknown extension file name: /kite/sensor.ini");
    EXPECT_EQ(messages.back(), "Failed to PowerOnSequence");
}

// One way for power-on to fail: three switches that cause it and the cause expected as the last
// message but one.
struct FailureCase
{
    const char* name;
    bool withAccess;
    bool macroResult;
    bool unplugged;
    const char* message;
};

TEST_F(PowerCtrlTest, EachFailingStepLogsItsOwnMessage)
{
    const FailureCase cases[] = {
        {"no board access", false, true, false, "Internal error"},
        {"macro fails", true, false, false, "Failed to Load macro file: /kite/a.icf"},
        {"board gone", true, true, true, "Failed to ResetCPU: HW Access Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlugKind(sim::kite_kind::kite2);
        // The board goes away after it was selected, so the first step reported as failing is the
        // CPU reset, not the selection.
        if (c.unplugged) tq::usb::sim_bus::instance().unplug(path);
        access.result = c.macroResult;
        auto power = MakePowerCtrl("/kite/a.icf", c.withAccess ? &access : nullptr);
        EXPECT_FALSE(power.PowerOnSequence());
        // A failed sequence must also release its busy state, or later calls would see it as still
        // running.
        EXPECT_FALSE(power.IsBusy());
        const auto messages = Messages(kMask);
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[messages.size() - 2], c.message);
        EXPECT_EQ(messages.back(), "Failed to PowerOnSequence");
        // Without this the boards of earlier rows would remain on the bus beside the next one.
        tq::usb::sim_bus::instance().unplug_all();
    }
}

TEST_F(PowerCtrlTest, Kite1SkipsMipiAndSelectsItsLegacyOutput)
{
    PlugKind(sim::kite_kind::kite1);
    // The select is given a non-zero value so that it can be recognised in the record sent after
    // the macro: command 0x40 with data 1.
    module.SetLegacyOutputSelect(1);
    auto power = MakePowerCtrl("/kite/a.icf", &access);
    ASSERT_TRUE(power.PowerOnSequence());
    EXPECT_FALSE(board->last_record(0x45).has_value());
    EXPECT_FALSE(board->last_record(0x38).has_value()) << "a legacy board has no channel addresses";
    const auto summary = Summary(Journal());
    ASSERT_GE(summary.size(), 2u);
    EXPECT_EQ(summary[summary.size() - 2], "RunMacro /kite/a.icf initialising");
    EXPECT_EQ(summary.back(), "record 40");
    EXPECT_EQ(board->last_record(0x40), Record(0x40, 1));
}

TEST_F(PowerCtrlTest, PowerOffStopsTheBulkReadOnlyOnUsb3Boards)
{
    for (const std::uint8_t kind : {sim::kite_kind::kite2, sim::kite_kind::kite3}) {
        SCOPED_TRACE(static_cast<int>(kind));
        PlugKind(kind);
        auto power = MakePowerCtrl("/kite/a.icf", &access);
        ASSERT_TRUE(power.PowerOnSequence());
        // Power-on has left the mode at 255, so it is set again to make the reset by power-off
        // visible.
        dataTable.SetIfMode(SENSOR_IF_I2C);
        // Drops the power-on records, leaving only what power-off sends: two 0x86 records, 0x21
        // then 0x22, on a KITE3 and none on a KITE2.
        board->clear_events();
        ASSERT_TRUE(power.PowerOffSequence());
        const std::vector<sim::kite_record> usb3{Record(0x86, 0x21), Record(0x86, 0x22)};
        EXPECT_EQ(board->records(), kind == sim::kite_kind::kite3 ? usb3 : std::vector<sim::kite_record>{});
        EXPECT_EQ(dataTable.GetIfMode(), 255u);
        const auto messages = Messages(kMask);
        EXPECT_EQ(messages.back(), "PowerOffSequence end");
        tq::usb::sim_bus::instance().unplug_all();
    }
}

}  // namespace
