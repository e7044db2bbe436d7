/*
 * Builds a private driver folder tree on disk and lets tests change the files in it. The
 * constructor lays down the shipped files, then the fixtures over them, then the client library
 * and an empty Common folder. The other methods resolve their names through Path or the icf
 * folders, so they work on this copy and leave the sources alone. Most file system failures
 * surface as exceptions from std::filesystem.
 */
#include "driver_folder_tree.h"

#include <fstream>
#include <iterator>

#include "source_paths.h"

namespace vkr_test {

namespace {

const std::filesystem::path kDriverFolder = std::filesystem::path("lib") / "OpenNI2" / "Drivers";

}  // namespace

std::filesystem::path FixtureTree() { return TQ_VKR_FIXTURE_TREE; }

DriverFolderSource Vkr210Source() { return {"VKR210", TQ_VKR210_SHIPPED_FOLDER, TQ_VKR210_CLIENT_LIBRARY}; }

DriverFolderSource Vkr610Source() { return {"VKR610", TQ_VKR610_SHIPPED_FOLDER, TQ_VKR610_CLIENT_LIBRARY}; }

DriverFolderTree::DriverFolderTree(const DriverFolderSource& source, Library library) : board_(source.board)
{
    const auto folder = root_ / kDriverFolder;
    std::filesystem::create_directories(folder);
    std::filesystem::copy(source.shippedFolder, folder, std::filesystem::copy_options::recursive);
    // The fixtures' inis replace the shipped ones: tests keep their settings
    // whatever the shipped defaults become.
    std::filesystem::copy(FixtureTree(), root_.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // Placed after both copies, under the library's own file name. Neither call replaces an
    // existing file, so a library already in input/ makes the constructor throw.
    const auto client = std::filesystem::path(source.clientLibrary);
    const auto placed = folder / "input" / client.filename();
    std::filesystem::create_directories(placed.parent_path());
    if (library == Library::Link) {
        std::filesystem::create_symlink(client, placed);
    } else {
        std::filesystem::copy_file(client, placed);
    }
    std::filesystem::create_directories(CommonFolder());
}

std::string DriverFolderTree::DriverFolder() const { return (root_ / kDriverFolder).string(); }

std::filesystem::path DriverFolderTree::IcfFolder() const { return root_ / "lib" / "icfs" / board_; }

std::filesystem::path DriverFolderTree::CommonFolder() const { return IcfFolder() / "Common"; }

// Resolves the ".." parts by text alone: "../../icfs/VKR210/Common/x" becomes
// <root>/lib/icfs/VKR210/Common/x, even if those folders don't exist yet.
std::filesystem::path DriverFolderTree::Path(const std::filesystem::path& name) const
{
    return (root_ / kDriverFolder / name).lexically_normal();
}

std::filesystem::path DriverFolderTree::Write(const std::filesystem::path& name, std::string_view text) const
{
    const auto file = Path(name);
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps the line ends as given. The temporary stream closes at the end of this
    // statement, so the file is complete when its path is returned.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
}

std::filesystem::path DriverFolderTree::Install(const std::filesystem::path& source,
                                                const std::filesystem::path& name) const
{
    const auto file = Path(name);
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
    return file;
}

// Replaces the variant installed before, so a test can switch between variants.
std::filesystem::path DriverFolderTree::UseHiAddress(const std::string& variant) const
{
    const auto file = CommonFolder() / "HiAddress.ism";
    std::filesystem::copy_file(IcfFolder() / "hiaddress" / variant, file,
                               std::filesystem::copy_options::overwrite_existing);
    return file;
}

void DriverFolderTree::ShareClientInstances() const
{
    for (const auto& file : std::filesystem::directory_iterator(Path("input"))) {
        if (file.path().extension() != ".ini") continue;
        std::ifstream in(file.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // A shipped ini that already retries keeps its count.
        if (text.find("RetryLoadDllCount=") != std::string::npos) continue;
        // The leading line break keeps the setting on its own line when the file doesn't end with
        // one. A second call finds the key and adds nothing.
        std::ofstream(file.path(), std::ios::binary | std::ios::app) << "\r\nRetryLoadDllCount=8\r\n";
    }
}

std::string DriverFolderTree::Read(const std::filesystem::path& name) const
{
    std::ifstream in(Path(name), std::ios::binary);
    // A file that failed to open gives an iterator already at its end, hence the empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Removing a file that isn't there is no error.
void DriverFolderTree::Remove(const std::filesystem::path& name) const { std::filesystem::remove(Path(name)); }

}  // namespace vkr_test
