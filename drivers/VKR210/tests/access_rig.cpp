/*
 * Builds and takes down a complete register access on a simulated board for the tests. The
 * constructor goes from the outside in: driver tree, log level, plugged board, client library,
 * then the access and its opened board; the destructor undoes this in reverse. Each step relies on
 * the one before it, so the order matters. The log is captured throughout, and tests look up its
 * messages afterwards.
 */
#include "access_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "binding/DllApi.h"
#include "board/CDLLCALL.h"
#include "config/Vkr210Board.h"

namespace vkr_test {

std::string Fixture(const std::string& name)
{
    return (FixtureTree() / "lib" / "icfs" / "VKR210" / name).string();
}

AccessRig::AccessRig(sim::vkr_board_options options, const VkrBoardConfig& config)
    : m_config(config), m_tree(SourceOf(config), DriverFolderTree::Library::Copy)
{
    m_tree.ShareClientInstances();
    // Lowers the threshold for all masks so that the captured log also holds verbose messages; the
    // destructor sets it back to none.
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);

    const auto& driver = BuildOf(config);
    m_board = std::make_shared<sim::vkr_board>(*driver.board, options);
    // Every sensor present, as on a VKR210 out of reset (a VKR610 resets
    // with channel 0 only).
    m_board->set_register_value(sim::vkr_register::sensor_enable, config.allChannelMask, 1);
    // The returned path identifies this board on the bus, and the destructor needs it to unplug
    // the board.
    m_boardPath = devpipe_test::plug_and_wait(m_board, driver.guid);
    EXPECT_TRUE(DllApi::Create(DriverFolder(), config)) << ::testing::PrintToString(Messages());
    m_access = std::make_unique<RegisterAccess>(config, DriverFolder());
    EXPECT_TRUE(m_access->Initialize(0));
    // As the device opens its board.
    EXPECT_TRUE(m_access->GetBoard()->CheckBoardOpen());
}

AccessRig::~AccessRig()
{
    // As the device closes its board before it releases the access.
    if (m_access->GetBoard() != nullptr) m_access->GetBoard()->Close();
    // The access uses the client library, so it goes before Destroy, and the board is unplugged
    // last.
    m_access.reset();
    DllApi::Destroy();
    devpipe_test::unplug_and_wait(m_boardPath, BuildOf(m_config).guid);
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
}

void AccessRig::InstallCommon(const std::string& fixture, const std::string& name)
{
    // The source is the VKR210 fixture folder for either board; only the destination follows the
    // configured board name.
    m_tree.Install(m_tree.Root() / "lib" / "icfs" / "VKR210" / fixture,
                   std::filesystem::path("../../icfs") / m_config.boardName / "Common" / name);
}

std::vector<std::string> AccessRig::Messages() const
{
    std::vector<std::string> messages;
    for (const auto& entry : m_log.Entries()) messages.push_back(entry.message);
    return messages;
}

bool AccessRig::Logged(const std::string& message) const
{
    // Compares whole messages, so a part of a message does not match.
    const auto messages = Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

}  // namespace vkr_test
