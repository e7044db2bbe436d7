#pragma once

#include <memory>
#include <string>

#include "driver_folder_tree.h"
#include "tq/win32/child_process.h"

// What the binding's tests need beside a driver folder: client-library ini
// texts, another process holding an instance, and libraries that lack
// entries.
namespace vkr_test {

// A client-library ini: the [VKR210] section with these keys.
std::string ClientIni(const std::string& keys);

// The client library of a driver folder tree, as the driver loads it.
std::string ClientLibraryPath(const DriverFolderTree& tree);

// Another process holding client-library instance `instance` until it is
// destroyed (devpipe_load_child).
class InstanceHolder
{
public:
    explicit InstanceHolder(int instance);
    // True once the child holds the instance.
    bool Holding() const { return holding_; }

private:
    // A copy: the child links the library itself, and a load of that same
    // file would find it loaded and take no instance.
    DriverFolderTree tree_{Vkr210Source(), DriverFolderTree::Library::Copy};
    std::unique_ptr<tq::win32::ChildProcess> child_;
    bool holding_ = false;
};

// A module that offers only devpipe_get_version, and one that offers no
// client-library entry at all.
std::string VersionOnlyLibrary();
std::string LibraryWithoutEntries();

}  // namespace vkr_test
