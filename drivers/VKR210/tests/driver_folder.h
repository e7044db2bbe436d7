#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tq/temp_folder.h"
#include "tq/win32/child_process.h"

// A driver folder as the VKR210 driver finds beside itself, in a temporary
// folder: input/libdevpipe_api.so with the library's ini beside it, and the
// driver's VKR210.ini.
namespace vkr_test {

// Client-library ini texts ([VKR210] section).
std::string ClientIni(const std::string& keys);

// The client library of a driver folder: a link to the built library, as
// the driver folders of the build and the install hold it, or a copy of
// it. A library once used on a thread stays in the process after it is
// freed, and a later load of the same file then runs no attach entry; a
// fresh copy per test loads, attaches and detaches as a first load does.
enum class ClientLibrary { Link, Copy };

class DriverFolder
{
public:
    // `clientIni` empty: no client-library ini; `settings` empty: no
    // VKR210.ini.
    explicit DriverFolder(const std::string& clientIni = ClientIni("DeviceCount=4\r\nSingleDeviceInstance=0\r\n"),
                          const std::string& settings = "[TARN]\r\nRegisterLog=0\r\n",
                          ClientLibrary library = ClientLibrary::Copy);

    // The folder as the driver names it.
    std::string Path() const { return folder_.path().string(); }
    std::filesystem::path ClientIniPath() const { return folder_ / "input" / "devpipe_api.ini"; }
    std::filesystem::path LibraryPath() const { return folder_ / "input" / "libdevpipe_api.so"; }
    // A file of the folder, read whole ("" when missing).
    std::string Read(const std::filesystem::path& name) const;

private:
    tq::testing::temp_folder folder_{"vkr driver folder"};
};

// Another process holding client-library instance `instance` until it is
// destroyed (devpipe_load_child).
class InstanceHolder
{
public:
    explicit InstanceHolder(int instance);
    // True once the child holds the instance.
    bool Holding() const { return holding_; }

private:
    tq::testing::temp_folder folder_{"vkr instance holder"};
    std::unique_ptr<tq::win32::ChildProcess> child_;
    bool holding_ = false;
};

// The built module that offers only devpipe_get_version, and one that
// offers no client-library entry at all.
std::string VersionOnlyLibrary();
std::string LibraryWithoutEntries();

}  // namespace vkr_test
