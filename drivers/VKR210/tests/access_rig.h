#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "access/RegisterAccess.h"
#include "oniutil_testing/capture_log_writer.h"
#include "sim/vkr_board.h"
#include "tq/clock.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace vkr_test {

// Path of a file of drivers/VKR210/tests/fixtures.
std::string Fixture(const std::string& name);

// One VKR210 board on the simulated bus, bound by the built client library
// and the driver host, and a device's register access on it, initialised.
// The driver folder is a staged copy (lib/OpenNI2/Drivers with input/ and
// VKR210.ini, lib/icfs/VKR210/Common beside it) that is also the working
// directory's parent, so nothing is written into the build tree.
class AccessRig
{
public:
    explicit AccessRig(sim::vkr_board_options options = {});
    ~AccessRig();

    const std::string& DriverFolder() const { return m_driverFolder; }
    // lib/icfs/VKR210/Common, where the board's own macros live.
    std::filesystem::path CommonFolder() const;
    // Copies a fixture into the Common folder under `name`.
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
    tq::testing::temp_folder m_root{"vkr access"};
    tq::testing::scoped_working_directory m_working{m_root.path()};
    std::string m_driverFolder;
    std::shared_ptr<sim::vkr_board> m_board;
    std::string m_boardPath;
    oniutil::testing::CaptureLogWriter m_log;
    std::unique_ptr<RegisterAccess> m_access;
};

}  // namespace vkr_test
