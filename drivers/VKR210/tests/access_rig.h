#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "access/RegisterAccess.h"
#include "board_param.h"
#include "config/Vkr210Board.h"
#include "config/Vkr610Board.h"
#include "driver_folder_tree.h"
#include "oniutil_testing/capture_log_writer.h"
#include "sim/vkr_board.h"
#include "tq/clock.h"
#include "tq/scoped_working_directory.h"

namespace vkr_test {

// Path of a file of the fixture tree's VKR210 icf folder.
std::string Fixture(const std::string& name);

// One board of `config`'s kind (a VKR210 unless named) on the simulated bus,
// every sensor present, bound by the built client library and the driver
// host, and a device's register access on it, initialised and with its board
// open. The driver folder is a temporary tree; the working directory is its
// root, so nothing is written into the build tree.
class AccessRig
{
public:
    explicit AccessRig(sim::vkr_board_options options = {}, const VkrBoardConfig& config = kVkr210Board);
    ~AccessRig();

    std::string DriverFolder() const { return m_tree.DriverFolder(); }
    // The temporary driver tree, for files the test writes or reads there.
    const DriverFolderTree& Tree() const { return m_tree; }
    // lib/icfs/<board>/Common, where the board's own macros live.
    std::filesystem::path CommonFolder() const { return m_tree.CommonFolder(); }
    // Copies a file of the tree's VKR210 fixture folder (lib/icfs/VKR210)
    // into the board's Common folder under `name`.
    void InstallCommon(const std::string& fixture, const std::string& name);
    sim::vkr_board& Board() { return *m_board; }
    const std::string& BoardPath() const { return m_boardPath; }
    RegisterAccess& Access() { return *m_access; }
    oniutil::testing::CaptureLogWriter& Log() { return m_log; }
    // Every message of the log, in order.
    std::vector<std::string> Messages() const;
    bool Logged(const std::string& message) const;

private:
    tq::clock::scoped_scale m_fastClock{0.01};
    // A copy of the client library: a library once used on a thread stays
    // loaded after it is freed, and the next load of that same file would
    // run no attach.
    const VkrBoardConfig& m_config;
    DriverFolderTree m_tree;
    tq::testing::scoped_working_directory m_working{m_tree.Root()};
    std::shared_ptr<sim::vkr_board> m_board;
    std::string m_boardPath;
    oniutil::testing::CaptureLogWriter m_log;
    std::unique_ptr<RegisterAccess> m_access;
};

}  // namespace vkr_test
