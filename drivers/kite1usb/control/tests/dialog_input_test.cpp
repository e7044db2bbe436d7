/*
 * Drives CDialogInput against a simulated KITE board and checks board detection, the choice of an
 * extension board, the monitor flags and reopening. PlugKind attaches a board, a dialog call then
 * acts on it, and the result is read back from the dialog, from module, from the board's event
 * list or from the log. The dialog, the module and the register table are shared within a test, so
 * a step that follows another sees the state it left. Where a test changes module directly,
 * RefreshMonitorFlags has to run before the dialog's flags reflect it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kite1usb_testing/KiteBoardLayers.h"
#include "kite1usb_testing/kite_sim_test.h"

namespace {

// KiteSimTest has to stay the first base: bases are constructed in declaration order, and
// KiteBoardLayers is handed the module that KiteSimTest owns.
class DialogInputTest : public KiteSimTest, protected KiteBoardLayers
{
protected:
    DialogInputTest() : KiteBoardLayers(module) {}

    // Board-kind fetches the board answered so far.
    int KindFetches() const
    {
        int fetches = 0;
        for (const auto& event : board->events()) {
            // Adds 1 for each fetch of command 0x30 and 0 for other events, so the total covers
            // the time since the event list was last cleared.
            fetches += event.what == sim::kite_fpga_event::kind::fetch && event.record.command == 0x30;
        }
        return fetches;
    }
};

TEST_F(DialogInputTest, NamesTheKnownKindsOnly)
{
    const std::pair<std::uint32_t, const char*> names[] = {
        {2, "KITE1"},      {3, "KITE2"}, {4, "KITE-mini"}, {5, "KITE-F1"},  {6, "KITE-mini2"},
        {7, "KITE-miniG"}, {8, "KITE3"}, {16, "EMB"},      {17, "HBUSB30"}, {80, "MeridianCam"}};
    for (const auto& [kind, expected] : names) {
        std::string name;
        EXPECT_TRUE(CDialogInput::GetBoardKindName(kind, name));
        EXPECT_EQ(name, expected);
    }
    // The preset text shows that a failed lookup leaves the output string untouched instead of
    // emptying it.
    std::string name = "kept";
    EXPECT_FALSE(CDialogInput::GetBoardKindName(9, name));
    EXPECT_FALSE(CDialogInput::GetBoardKindName(255, name));
    EXPECT_EQ(name, "kept");
}

TEST_F(DialogInputTest, ReadsKindAndVersionsOfAKnownBoard)
{
    PlugKind(sim::kite_kind::kite3);
    std::uint32_t kind = 0;
    std::string name, rtl, firmware;
    ASSERT_TRUE(dialog.ReadBoardKind(&module, &kind, name, rtl, firmware));
    EXPECT_EQ(kind, 8u);
    EXPECT_EQ(name, "KITE3");
    EXPECT_EQ(rtl, "2.30V");
    EXPECT_EQ(firmware, "6.020");
}

TEST_F(DialogInputTest, UnknownKindFailsAfterTenAttempts)
{
    PlugKind(sim::kite_kind::kite2);
    // Kind 9 has no entry in the name table, so the board does answer but each answer is rejected.
    board->set_board_kind(9);
    // Chip-id state is planted here so that the InitBoard call below has something to clear.
    dataTable.SetChipIdReadBit(0x80);
    dataTable.AddCID(0x12, 0x40);
    std::uint32_t kind = 0;
    std::string name = "stale", rtl, firmware;
    const auto start = tq::clock::now();
    EXPECT_FALSE(dialog.ReadBoardKind(&module, &kind, name, rtl, firmware));
    // Ten attempts spread over at least 2000 ms come to an average of 200 ms or more per attempt.
    // The clock starts before the call, so the bound covers the whole retry loop.
    EXPECT_GE(tq::clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(KindFetches(), 10);

    // InitBoard reports 0 for the unknown kind, yet the chip-id read bit and the CID table are
    // dropped all the same.
    EXPECT_EQ(dialog.InitBoard(), 0);
    EXPECT_FALSE(dataTable.IsChipIdReadBitSet());
    EXPECT_FALSE(dataTable.HasCIDTable());
}

TEST_F(DialogInputTest, SelectingAPathDetectsTheKind)
{
    PlugKind(sim::kite_kind::kite3);
    // A wrong type is set first, so the 8 read below can only come from asking the board.
    module.SetBoardType(3);
    ASSERT_TRUE(dialog.SelectBoardByPath(path));
    EXPECT_EQ(module.GetBoardType(), 8u);
    EXPECT_EQ(dialog.IsMonitorAvailable(), 1);

    // The failing path must appear unchanged in the last log message, which is why the same
    // literal is used twice.
    EXPECT_FALSE(dialog.SelectBoardByPath("\\\\?\\usb#vid_7e2b&pid_01b1#missing#{none}"));
    EXPECT_EQ(Messages("KiteDialogInput").back(),
              "Failed to select USB device: devPath=\\\\?\\usb#vid_7e2b&pid_01b1#missing#{none}");
}

TEST_F(DialogInputTest, ChosenExtensionPathMustBeACandidate)
{
    EXPECT_EQ(dialog.GetCurrentDevicePath(), "");
    // No candidate list has been built at this point, so the path matches nothing and the current
    // path stays empty.
    dialog.SetExtBoardPath("USB\\VID_7E2B&PID_01B1\\ELSEWHERE");
    EXPECT_EQ(dialog.GetCurrentDevicePath(), "");
}

TEST_F(DialogInputTest, HbusbBesideTheMainBoardIsTheOnlyCandidate)
{
    PlugKind(sim::kite_kind::kite2);
    sim::kite_board_options hbusb;
    hbusb.kind = sim::kite_kind::hbusb30;
    hbusb.serial = "HB30";
    tq::usb::sim_bus::instance().plug(std::make_shared<sim::kite_board>(hbusb));
    // A further board with default options sits on the bus to show that being a second board is
    // not enough to become a candidate.
    sim::kite_board_options other;
    other.serial = "OTHER";
    tq::usb::sim_bus::instance().plug(std::make_shared<sim::kite_board>(other));
    ASSERT_TRUE(dialog.SelectBoardByPath(path));

    // With the setting at 0 the HBUSB30 is not listed even though it is plugged in, and extBoard
    // reports 3, the same kind as the main board.
    dialog.SetExtBoardSetting(0);
    ASSERT_EQ(dialog.InitBoard(), 1);
    EXPECT_TRUE(dialog.GetCandidates().empty()) << "the extension board is left alone";
    EXPECT_EQ(extBoard.GetBoardType(), 3u);

    // With the setting at 1 the single candidate also becomes the current path without a
    // SetExtBoardPath call. The extension module then reports 17 while the main module keeps 3, so
    // the two selections stay separate.
    dialog.SetExtBoardSetting(1);
    ASSERT_EQ(dialog.InitBoard(), 1);
    ASSERT_EQ(dialog.GetCandidates().size(), 1u);
    EXPECT_NE(dialog.GetCandidates()[0].find("HB30"), std::string::npos) << dialog.GetCandidates()[0];
    EXPECT_EQ(dialog.GetCurrentDevicePath(), dialog.GetCandidates()[0]);
    EXPECT_EQ(extBoard.GetBoardType(), 17u);
    EXPECT_EQ(module.GetBoardType(), 3u);
}

// Without an HBUSB30 the extension board is not probed: it would have been
// pointed at the main board and asked for its kind.
TEST_F(DialogInputTest, NoHbusbLeavesTheExtensionBoardAlone)
{
    PlugKind(sim::kite_kind::kite2);
    ASSERT_TRUE(dialog.SelectBoardByPath(path));
    dialog.SetExtBoardSetting(1);
    // Selecting the path has already fetched the kind, so the count is taken after it and only the
    // difference made by InitBoard is checked.
    const int before = KindFetches();
    ASSERT_EQ(dialog.InitBoard(), 1);
    EXPECT_TRUE(dialog.GetCandidates().empty());
    EXPECT_EQ(KindFetches(), before + 1) << "only the main board's own";
}

// An empty path selects nothing and is answered true, the kind unknown.
TEST_F(DialogInputTest, EmptyPathSelectsNoBoard)
{
    PlugKind(sim::kite_kind::kite2);
    EXPECT_TRUE(dialog.SelectBoardByPath(""));
    EXPECT_EQ(module.GetBoardType(), 255u);
}

TEST_F(DialogInputTest, UsbMonitorKeepsLegacyOutputInStreamMode2)
{
    PlugKind(sim::kite_kind::kite2);
    // Stream mode 2 is the precondition for this half: switching the monitor on leaves the legacy
    // output select at 1.
    ASSERT_EQ(module.GetStreamMode(), 2u);
    dialog.RefreshMonitorFlags();
    EXPECT_TRUE(dialog.SetUsbMonitor(1));
    EXPECT_EQ(module.GetLegacyOutputSelect(), 1u);
    EXPECT_EQ(module.GetMonitorEnable(), 1u);
    EXPECT_EQ(dialog.IsMonitorRunning(), 1);

    PlugKind(sim::kite_kind::kite1);
    ASSERT_EQ(module.GetStreamMode(), 0u);
    // The flags still describe the previous board until they are refreshed. In stream mode 0 the
    // select follows the monitor inversely: on gives 0, off gives 1.
    dialog.RefreshMonitorFlags();
    EXPECT_TRUE(dialog.SetUsbMonitor(1));
    EXPECT_EQ(module.GetLegacyOutputSelect(), 0u);
    EXPECT_TRUE(dialog.SetUsbMonitor(0));
    EXPECT_EQ(module.GetLegacyOutputSelect(), 1u);
    dialog.RefreshMonitorFlags();
    EXPECT_EQ(dialog.IsLegacyOutputActive(), 1);
    EXPECT_EQ(dialog.IsMonitorRunning(), 0);
}

// One row of the control mode test: kind, monitorEnable and mode are the inputs, controlMode and
// available the expected results.
struct ControlModeCase
{
    const char* name;
    std::uint8_t kind;
    std::uint32_t monitorEnable;
    std::uint32_t mode;
    std::uint32_t controlMode;
    std::uint8_t available;
};

TEST_F(DialogInputTest, MonitorControlModes)
{
    const ControlModeCase cases[] = {
        {"0: back to board control", sim::kite_kind::kite2, 1, 0, 0, 1},
        {"1: monitor off", sim::kite_kind::kite2, 1, 1, 0, 0},
        {"2 in stream mode 2", sim::kite_kind::kite2, 0, 2, 1, 1},
        {"2 while running", sim::kite_kind::kite1, 1, 2, 1, 1},
        {"2 while not running", sim::kite_kind::kite1, 0, 2, 1, 0},
        {"3 changes nothing", sim::kite_kind::kite2, 1, 3, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlugKind(c.kind);
        // The dialog outlives each row, so control mode goes back to 0 first. The enable value is
        // then set before the refresh, because the refresh is what carries it into the dialog. For
        // example, mode 2 with the monitor disabled leaves it available on a KITE2, which is in
        // stream mode 2, but not on a KITE1.
        dialog.SetMonitorControlMode(0);
        module.SetMonitorEnable(c.monitorEnable);
        dialog.RefreshMonitorFlags();
        EXPECT_TRUE(dialog.SetMonitorControlMode(c.mode));
        EXPECT_EQ(dialog.GetMonitorControlMode(), c.controlMode);
        EXPECT_EQ(dialog.IsMonitorAvailable(), c.available);
        // The stream mode 1 flag is checked for modes 1 and 2 alone; rows with 0 and 3 make no
        // statement about it.
        if (c.mode == 1 || c.mode == 2) {
            EXPECT_EQ(dialog.IsStreamMode1(), 0);
        }
    }
}

TEST_F(DialogInputTest, MacroMonitorStateFollowsTheControlMode)
{
    PlugKind(sim::kite_kind::kite2);
    module.SetMonitorEnable(1);
    dialog.RefreshMonitorFlags();
    // The capturing flag is set opposite to the monitor-running flag, so the returned state
    // reveals which of the two was consulted.
    dialog.SetCapturing(0);
    EXPECT_EQ(dialog.GetUsbMonitorState(), 1) << "control mode 0: the monitor-running flag";
    dialog.SetMonitorControlMode(2);
    EXPECT_EQ(dialog.GetUsbMonitorState(), 0) << "control mode 1: the capturing flag";
    dialog.SetCapturing(1);
    EXPECT_EQ(dialog.GetUsbMonitorState(), 1);
}

TEST_F(DialogInputTest, ReopenAndReselectFollowTheSensorControl)
{
    PlugKind(sim::kite_kind::kite2);
    ASSERT_TRUE(dialog.SelectBoardByPath(path));
    // With state 0 the reopen still answers true, but the board stays closed and only the board
    // list is filled.
    sensorCtrl.state = 0;
    EXPECT_TRUE(dialog.ReopenBoard());
    EXPECT_EQ(dialog.GetBoardOpen(), 0);
    ASSERT_EQ(boardList.InstanceIds().size(), 1u) << "the board list was enumerated";

    sensorCtrl.state = 2;
    EXPECT_TRUE(dialog.ReopenBoard());
    EXPECT_EQ(dialog.GetBoardOpen(), 1);
    EXPECT_EQ(module.GetBoardType(), 3u);

    // The type is falsified again so that its return to 3 proves the mode change went through a
    // reopen.
    module.SetBoardType(8);
    board->clear_events();
    EXPECT_TRUE(dialog.SetMonitorControlMode(0)) << "reopens the board";
    EXPECT_EQ(module.GetBoardType(), 3u);

    sensorCtrl.state = 0;
    // A reselect in state 0 answers 1 although it leaves no kind, 255, and a closed board.
    EXPECT_EQ(dialog.ReselectBoard(), 1);
    EXPECT_EQ(module.GetBoardType(), 255u);
    EXPECT_EQ(dialog.GetBoardOpen(), 0);
}

}  // namespace
