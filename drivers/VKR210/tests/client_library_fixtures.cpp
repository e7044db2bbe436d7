/*
 * Supplies client libraries and their settings to the tests, and can have a child process hold a
 * library instance. The holder writes the ini file, starts the child on that tree's library and
 * waits until it either holds the library or has ended.
 */
#include "client_library_fixtures.h"

#include <chrono>
#include <filesystem>

#include "source_paths.h"
#include "tq/child_environment.h"

namespace vkr_test {

std::string ClientIni(const std::string& keys) { return "[VKR210]\r\n" + keys; }

std::string ClientLibraryPath(const DriverFolderTree& tree)
{
    return (std::filesystem::path(tree.DriverFolder()) / "input" / "libdevpipe_api.so").string();
}

InstanceHolder::InstanceHolder(int instance)
{
    // Written before the child starts, because the library is loaded from this tree. Instance 2
    // gives "SingleDeviceInstance=2".
    tree_.Write("input/devpipe_api.ini", ClientIni("SingleDeviceInstance=" + std::to_string(instance) + "\r\n"));
    child_ = tq::win32::ChildProcess::start(TQ_DEVPIPE_LOAD_CHILD,
                                            {"devpipe_load_child", ClientLibraryPath(tree_), "hold"},
                                            tree_.Root().string(), tq::testing::child_environment({"TQ_SIM="}));
    if (!child_) return;
    // The child writes "held" once it holds the library, or ends when refused.
    while (!std::filesystem::exists(tree_.Root() / "held")) {
        // Waits a millisecond per round; if the child ends first, holding_ is not set to true.
        if (child_->wait_for(std::chrono::milliseconds(1))) return;
    }
    holding_ = true;
}

std::string VersionOnlyLibrary() { return TQ_VKR_VERSION_ONLY_LIBRARY; }
std::string LibraryWithoutEntries() { return TQ_VKR_LIBRARY_WITHOUT_ENTRIES; }

}  // namespace vkr_test
