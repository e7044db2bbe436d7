/*
 * Tests a driver folder from two sides: the ini files as shipped, read straight from each board's
 * source folder, and the temporary tree that DriverFolderTree builds from such a source. The tree
 * tests check where files land, whether the client library is linked or copied, and that a file
 * written or installed by name reads back unchanged. Each tree is a local variable, so what a test
 * changes in it ends with its scope, and the last test checks that the folder on disk goes too.
 */
#include "driver_folder_tree.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tq/win32/profile.h"

namespace {

using vkr_test::DriverFolderTree;

// One expected ini entry. `section` is also taken as the complete list of sections in `file`, so
// rows for the same file must all name the same section. The value is compared as text, not as a
// number.
struct shipped_key {
    const char* file;
    const char* section;
    const char* key;
    std::optional<std::string> value;
};

struct shipped_folder {
    vkr_test::DriverFolderSource source;
    std::vector<shipped_key> keys;
};

TEST(vkr_driver_folder, shipped_inis_hold_the_documented_keys)
{
    // Two processes, each serving its own board, find free instances
    // through the binding's retry.
    const std::vector<shipped_folder> folders = {
        {vkr_test::Vkr210Source(),
         {
             {"VKR210.ini", "TARN", "RegisterLog", "0"},
             {"input/devpipe_api.ini", "VKR210", "DeviceCount", "4"},
             {"input/devpipe_api.ini", "VKR210", "SingleDeviceInstance", "0"},
             {"input/devpipe_api.ini", "VKR210", "RetryLoadDllCount", "126"},
         }},
        {vkr_test::Vkr610Source(),
         {
             {"VKR610.ini", "TARN", "RegisterLog", "0"},
             {"input/devpipe_api_mpsoc.ini", "VKR610", "DeviceCount", "4"},
             {"input/devpipe_api_mpsoc.ini", "VKR610", "SingleDeviceInstance", "0"},
             {"input/devpipe_api_mpsoc.ini", "VKR610", "RetryLoadDllCount", "126"},
         }},
    };
    for (const auto& folder : folders) {
        for (const auto& k : folder.keys) {
            SCOPED_TRACE(std::string(k.file) + " " + k.key);
            const tq::win32::ProfileFile ini(folder.source.shippedFolder + "/" + k.file);
            // ASSERT leaves the test function, so one unreadable file also ends the checks of the
            // rows and boards after it; a failed EXPECT lets them go on.
            ASSERT_TRUE(ini.readable());
            EXPECT_EQ(ini.value(k.section, k.key), k.value);
            // No [devpipe] keys: the driver's log mask keeps its default.
            EXPECT_EQ(ini.sections(), std::vector<std::string>{k.section});
        }
    }
}

// The fixture tree's inis over the shipped ones, both boards' icf folders,
// and a Common folder without macros until a test installs one.
TEST(vkr_driver_folder, the_tree_holds_the_fixture_tree_over_the_shipped_folder)
{
    for (const auto& source : {vkr_test::Vkr210Source(), vkr_test::Vkr610Source()}) {
        SCOPED_TRACE(source.board);
        const DriverFolderTree tree(source);
        for (const char* board : {"VKR210", "VKR610"}) {
            const tq::win32::ProfileFile ini(tree.DriverFolder() + "/" + board + ".ini");
            EXPECT_EQ(ini.value("TARN", "RegisterLog"), "0") << board;
            EXPECT_TRUE(std::filesystem::is_directory(tree.Root() / "lib" / "icfs" / board / "hiaddress")) << board;
        }
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(tree.DriverFolder()) / "input" /
                                            std::filesystem::path(source.clientLibrary).filename()));
        EXPECT_TRUE(std::filesystem::exists(tree.Root() / "lib" / "icfs" / "VKR210" / "bring_up.icf"));
        // This has to come before UseHiAddress below, which puts HiAddress.ism into this folder.
        EXPECT_TRUE(std::filesystem::is_empty(tree.CommonFolder()));

        // Takes whichever entry the iterator yields first; the order is unspecified, so the checks
        // below must hold for any variant. The hiaddress folder needs at least one entry, because
        // an end iterator must not be dereferenced.
        const auto variant = *std::filesystem::directory_iterator(tree.IcfFolder() / "hiaddress");
        EXPECT_EQ(tree.UseHiAddress(variant.path().filename().string()), tree.CommonFolder() / "HiAddress.ism");
        // Names given to Read start at the driver folder, lib/OpenNI2/Drivers, so "../../" climbs
        // to lib and the path ends in lib/icfs. Equal contents show that the chosen variant was
        // installed under the fixed macro name.
        EXPECT_EQ(tree.Read("../../icfs/" + source.board + "/Common/HiAddress.ism"),
                  tree.Read("../../icfs/" + source.board + "/hiaddress/" + variant.path().filename().string()));
    }
}

TEST(vkr_driver_folder, input_holds_the_built_client_library_as_link_or_copy)
{
    const auto built = std::filesystem::path(vkr_test::Vkr210Source().clientLibrary);
    for (const auto library : {DriverFolderTree::Library::Link, DriverFolderTree::Library::Copy}) {
        const DriverFolderTree tree(vkr_test::Vkr210Source(), library);
        const auto placed = std::filesystem::path(tree.DriverFolder()) / "input" / "libdevpipe_api.so";
        EXPECT_EQ(std::filesystem::is_symlink(placed), library == DriverFolderTree::Library::Link);
        // equivalent() follows links, so a link counts as the built file itself while a copy is a
        // separate file. file_size() follows them too, which is why the sizes must match in both
        // cases.
        EXPECT_EQ(std::filesystem::equivalent(placed, built), library == DriverFolderTree::Library::Link);
        EXPECT_EQ(std::filesystem::file_size(placed), std::filesystem::file_size(built));
    }
}

TEST(vkr_driver_folder, files_are_named_as_the_driver_names_them_and_go_with_the_tree)
{
    // Declared outside the inner scope so that the path is still known once the tree is destroyed.
    std::filesystem::path root;
    {
        const DriverFolderTree tree;
        root = tree.Root();
        EXPECT_EQ(tree.DriverFolder(), (root / "lib" / "OpenNI2" / "Drivers").string());
        EXPECT_EQ(tree.CommonFolder(), root / "lib" / "icfs" / "VKR210" / "Common");
        EXPECT_TRUE(std::filesystem::is_directory(tree.CommonFolder()));

        // The carriage return must survive the round trip, so neither Write nor Read may translate
        // line ends.
        const auto macro = tree.Write("../../icfs/VKR210/Common/HiAddress.ism", "x\r\n");
        EXPECT_EQ(macro, tree.CommonFolder() / "HiAddress.ism");
        EXPECT_EQ(tree.Read("../../icfs/VKR210/Common/HiAddress.ism"), "x\r\n");
        EXPECT_EQ(tree.Install(macro, "copied.ism"), std::filesystem::path(tree.DriverFolder()) / "copied.ism");
        EXPECT_EQ(tree.Read("copied.ism"), "x\r\n");
        // Read answers with empty text for a file that is gone, instead of failing.
        tree.Remove("VKR210.ini");
        EXPECT_EQ(tree.Read("VKR210.ini"), "");
    }
    EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
