/*
 * Runs the staged folder of each board model against a simulated board in boot mode, and checks
 * the script listing and the state the scripts leave in the board, the device and the module. The
 * parameterised fixture derives the folder from the model's name; a second fixture gives a
 * boot-mode board scripts whose firmware image is broken or absent. The board has to be plugged
 * before the AutoTestManager is built, since the manager is tied to the module in place at that
 * moment.
 */
#include "lynx/AutoTestDevice.h"
#include "lynx/AutoTestInfoImpl.h"
#include "lynx/AutoTestManager.h"

#include "lynx_board_rig.h"
#include "source_paths.h"
#include "tq/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Accepts any depth, so whether a script asked for the right one shows in the recorded list and
// not in the status.
class BitDepthDevice : public AutoTestDevice
{
public:
    OniStatus SetSensorBitDepth(int bits) override
    {
        depths.push_back(bits);
        return ONI_STATUS_OK;
    }
    std::vector<int> depths;
};

struct BoardCase
{
    const sim::lynx_model* model;
    int bits;
};

void PrintTo(const BoardCase& c, std::ostream* os)
{
    *os << c.model->name;
}

class BringupFolderTest : public lynx::testing::LynxBoardTest, public ::testing::WithParamInterface<BoardCase>
{
protected:
    // The staged folder of the board, as the driver finds it beside itself.
    std::string Folder() const { return std::string(LYNX_ICFS) + "/" + std::string(GetParam().model->name) + "/"; }
};

// The script in the subfolder comes ahead of the one at the top, so the order is not plain name
// order, which would put bringup.txt first.
TEST_P(BringupFolderTest, ListsTheMarkerScriptFirst)
{
    std::vector<std::string> scripts;
    ASSERT_EQ(AutoTestInfoImpl::ListScripts(Folder(), scripts), 0u);
    EXPECT_THAT(scripts, ::testing::ElementsAre(Folder() + "markers/markers.txt", Folder() + "bringup.txt"));
}

TEST_P(BringupFolderTest, BringsABoardInBootModeUp)
{
    sim::lynx_board_options options;
    options.model = GetParam().model;
    PlugBoard(options);
    BitDepthDevice device;
    AutoTestManager manager(device, *m_usbModule);

    ASSERT_EQ(manager.AutoTestParser((Folder() + "bringup.txt").c_str()), ONI_STATUS_OK);
    EXPECT_EQ(m_board->mode(), sim::lynx_mode::firmware);
    EXPECT_EQ(m_board->entry_address(), 0x40000000u);
    EXPECT_EQ(device.depths, std::vector<int>{GetParam().bits});
    EXPECT_EQ(manager.GetRegInfoManager().Entries().size(), 7u);
    // regs.ini
    EXPECT_EQ(m_board->sensor_register(0x3001), 0x01);
    EXPECT_EQ(m_board->sensor_register(0x3040), 0x30);
    EXPECT_EQ(m_board->sensor_register(0x3002), 0x01);
    EXPECT_EQ(m_board->sensor_register(0x3003), 0x02);
    EXPECT_EQ(m_board->fpga_register(0x0200), 0x05);
    // The run ends with gain and shutter at their minimum.
    double gain = -1.0;
    // The two start values differ, so two calls that filled in nothing could not compare equal
    // below.
    double gainMin = -2.0;
    EXPECT_EQ(manager.GetSensorControl().GetGain(0, 0, &gain), ONI_STATUS_OK);
    EXPECT_EQ(manager.GetSensorControl().GetGainMin(0, 0, &gainMin), ONI_STATUS_OK);
    EXPECT_EQ(gain, gainMin);
    EXPECT_EQ(m_board->sensor_register(0x3009), 0x00);
    EXPECT_FALSE(m_usbModule->GetMipiSofEof());

    // Again, with the firmware running: nothing is downloaded twice.
    const auto requests = m_board->load_requests();
    ASSERT_EQ(manager.AutoTestParser((Folder() + "bringup.txt").c_str()), ONI_STATUS_OK);
    EXPECT_EQ(m_board->load_requests(), requests);

    // The bring-up script leaves the markers off; this one, run afterwards on the same manager,
    // turns them on.
    ASSERT_EQ(manager.AutoTestParser((Folder() + "markers/markers.txt").c_str()), ONI_STATUS_OK);
    EXPECT_TRUE(m_usbModule->GetMipiSofEof());
}

INSTANTIATE_TEST_SUITE_P(Boards, BringupFolderTest,
                         ::testing::Values(BoardCase{&sim::lynx301_model, 16}, BoardCase{&sim::lynx100_model, 12}));

class FirmwareScriptTest : public lynx::testing::LynxBoardTest
{
};

TEST_F(FirmwareScriptTest, ABootModeBoardRefusesABrokenImageAndAMissingOne)
{
    PlugBoard(sim::lynx_board_options{});
    BitDepthDevice device;
    AutoTestManager manager(device, *m_usbModule);
    const tq::testing::temp_folder folder("lynx_fw_script");
    folder.write("fw/short.img", "\x01\x02\x03\x04");
    const auto script = folder.write("load.txt", "LoadLynxFW_FilePath, fw\\short.img\n");
    // The image exists but holds four bytes, so the failure comes from the download and no
    // missing-file message appears. The exact list can be demanded because this is the manager's
    // first run.
    EXPECT_EQ(manager.AutoTestParser(script.c_str()), ONI_STATUS_ERROR);
    EXPECT_THAT(Messages("LYNXAutoTestManager"),
                ::testing::ElementsAre("[LoadLynxFW_FilePath] FW download fail", "AutoTestCmdLoadFW() failed"));
    EXPECT_FALSE(m_board->entry_address().has_value());

    const auto missing = folder.write("missing.txt", "LoadLynxFW_FilePath, fw/none.img\n");
    EXPECT_EQ(manager.AutoTestParser(missing.c_str()), ONI_STATUS_ERROR);
    // The log now also holds the messages of the first run, hence Contains. Failure() speaks of
    // the latest run and adds the reason, here the missing file.
    EXPECT_THAT(Messages("LYNXAutoTestManager"), ::testing::Contains("[LoadLynxFW_FilePath] File does not exist : " +
                                                                     (folder / "fw/none.img").string()));
    EXPECT_EQ(manager.Failure(), "line 1 (LoadLynxFW_FilePath, fw/none.img): AutoTestCmdLoadFW() failed: " +
                                     (folder / "fw/none.img").string() + " does not exist");
    EXPECT_EQ(m_board->mode(), sim::lynx_mode::boot);
}

}  // namespace
