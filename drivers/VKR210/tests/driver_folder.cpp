#include "driver_folder.h"

#include <chrono>
#include <fstream>
#include <iterator>


namespace vkr_test {

namespace {

void Place(ClientLibrary library, const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    if (library == ClientLibrary::Link) {
        std::filesystem::create_symlink(TQ_DEVPIPE_API, path);
    } else {
        std::filesystem::copy_file(TQ_DEVPIPE_API, path);
    }
}

}  // namespace

std::string ClientIni(const std::string& keys) { return "[VKR210]\r\n" + keys; }

DriverFolder::DriverFolder(const std::string& clientIni, const std::string& settings, ClientLibrary library)
{
    Place(library, LibraryPath());
    if (!clientIni.empty()) folder_.write("input/devpipe_api.ini", clientIni);
    if (!settings.empty()) folder_.write("VKR210.ini", settings);
}

std::string DriverFolder::Read(const std::filesystem::path& name) const
{
    std::ifstream in(folder_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

InstanceHolder::InstanceHolder(int instance)
{
    // A copy: the child links the library itself, and a load of the same
    // file would find it loaded and take no instance.
    Place(ClientLibrary::Copy, folder_ / "input" / "libdevpipe_api.so");
    folder_.write("input/devpipe_api.ini", ClientIni("SingleDeviceInstance=" + std::to_string(instance) + "\r\n"));
    child_ = tq::win32::ChildProcess::start(
        TQ_DEVPIPE_LOAD_CHILD, {"devpipe_load_child", (folder_ / "input" / "libdevpipe_api.so").string(), "hold"},
        folder_.path().string(), {"TQ_SIM="});
    if (!child_) return;
    // The child writes "held" once it holds the library, or ends when refused.
    while (!std::filesystem::exists(folder_ / "held")) {
        if (child_->wait_for(std::chrono::milliseconds(1))) return;
    }
    holding_ = true;
}

std::string VersionOnlyLibrary() { return TQ_VKR_VERSION_ONLY_LIBRARY; }
std::string LibraryWithoutEntries() { return TQ_VKR_LIBRARY_WITHOUT_ENTRIES; }

}  // namespace vkr_test
