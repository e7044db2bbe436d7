#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tq/temp_folder.h"

// A VKR driver's folders as the build tree and the install lay them out, in
// a fresh temporary folder, so that tests hand the classes below the device
// a driver folder of their own and nothing writes into build/lib:
//   <root>/lib/OpenNI2/Drivers/         the driver folder: the shipped files
//                                       (<board>.ini, input/<client>.ini),
//                                       then the fixture tree's inis over them
//   <root>/lib/OpenNI2/Drivers/input/lib<client>.so
//                                       a link to the built client library,
//                                       or a copy of it
//   <root>/lib/icfs/VKR210/, VKR610/    the fixture tree's icf folders: icf,
//                                       macro, register and exposure files,
//                                       hiaddress/ with HiAddress.ism variants
//   <root>/lib/icfs/<board>/Common/     the board's own macros: empty, so the
//                                       HiAddress defaults apply until a test
//                                       installs one
namespace vkr_test {

// drivers/VKR210/tests/fixtures: the fixture files laid out as a driver tree.
std::filesystem::path FixtureTree();

// Where a board's tree comes from.
struct DriverFolderSource {
    std::string board;          // "VKR210"
    std::string shippedFolder;  // the driver folder's files in the sources
    std::string clientLibrary;  // the built client library
};

// The VKR210's: drivers/VKR210/driver_folder and the built libdevpipe_api.so.
DriverFolderSource Vkr210Source();
// The VKR610's: drivers/VKR610/driver_folder and the built libdevpipe_api_mpsoc.so.
DriverFolderSource Vkr610Source();

class DriverFolderTree
{
public:
    // How input/ holds the client library. A library once used on a thread
    // stays in the process after it is freed, and a later load of the same
    // file runs no attach entry; a fresh copy loads and attaches as a first
    // load does.
    enum class Library { Link, Copy };

    explicit DriverFolderTree(const DriverFolderSource& source = Vkr210Source(), Library library = Library::Link);

    const std::filesystem::path& Root() const { return root_.path(); }
    // As the driver names its folder: no separator at the end.
    std::string DriverFolder() const;
    std::filesystem::path IcfFolder() const;     // lib/icfs/<board>
    std::filesystem::path CommonFolder() const;  // lib/icfs/<board>/Common

    // Files named relative to the driver folder, as the driver names them
    // ("VKR210.ini", "input/devpipe_api.ini", "../../icfs/VKR210/Common/x").
    std::filesystem::path Write(const std::filesystem::path& name, std::string_view text) const;
    // Copies the file `source` (a fixture) to `name`.
    std::filesystem::path Install(const std::filesystem::path& source, const std::filesystem::path& name) const;
    // Installs the board's HiAddress.ism variant `variant` (a file of
    // lib/icfs/<board>/hiaddress/) as Common/HiAddress.ism.
    std::filesystem::path UseHiAddress(const std::string& variant) const;
    // Instances of the client library are shared by every process of the
    // user: a shipped client ini without retries gains some, so that while
    // another process holds an instance, the library's retry takes the next.
    void ShareClientInstances() const;
    // The file whole, "" when it is missing.
    std::string Read(const std::filesystem::path& name) const;
    void Remove(const std::filesystem::path& name) const;

private:
    std::filesystem::path Path(const std::filesystem::path& name) const;

    std::string board_;
    tq::testing::temp_folder root_{"vkr driver folder"};
};

}  // namespace vkr_test
