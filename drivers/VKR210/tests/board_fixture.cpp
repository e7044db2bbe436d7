/*
 * Sets up and clears away a simulated board with its client library for each test. SetUp only
 * prepares the folder and the I2C log switch; a test then calls Plug or PlugOpened, which creates
 * the board access and empties the journal. TearDown also copes with a test that plugged nothing.
 */
#include "board_fixture.h"

#include "binding/DllApi.h"
#include "board_traces.h"

namespace vkr_test {

void BoardTest::SetUp()
{
    folder_.ShareClientInstances();
    // The switch is shared by the whole process, so its state is kept and put back in TearDown.
    logWas_ = I2cLogFile::IsEnabled();
    I2cLogFile::SetEnabled(false);
}

void BoardTest::TearDown()
{
    // The board access is released before the library it was created on.
    dll_.reset();
    DllApi::Destroy();
    if (!path_.empty()) devpipe_test::unplug_and_wait(path_, config_.interfaceGuid);
    I2cLogFile::SetEnabled(logWas_);
}

void BoardTest::Plug(sim::vkr_board_options options)
{
    // Drops any frame rate in the options the test passed.
    options.frame_rate.reset();
    board_ = std::make_shared<sim::vkr_board>(*BuildOf(config_).board, options);
    path_ = devpipe_test::plug_and_wait(board_, config_.interfaceGuid);
    ASSERT_TRUE(DllApi::Create(folder_.DriverFolder(), config_));
    dll_ = std::make_unique<CDLLCALL>(0, folder_.DriverFolder(), config_);
    ClearJournal();
}

void BoardTest::PlugOpened(sim::vkr_board_options options)
{
    Plug(options);
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    ClearJournal();
}

sim::vkr_board_options BoardTest::Garnet(std::uint16_t fpgaVersion)
{
    sim::vkr_board_options options;
    options.garnet = true;
    options.fpga_version = fpgaVersion;
    return options;
}

std::vector<std::string> BoardTest::Transactions() const { return I2cJournal(path_); }

void BoardTest::ClearJournal() { ClearI2cJournal(); }

std::string BoardTest::ClientLog() const { return ClientLogIn(environment_.WorkFolder()); }

}  // namespace vkr_test
