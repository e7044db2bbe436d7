// The C entry points: argument checks, and a driver-like module finding its
// board folder under build/lib/icfs/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "icf/ZvAnaIcfInfo.h"
#include "icf_entry_points.h"
#include "source_paths.h"
#include "tq/win32/module.h"

namespace {

// Written as a number, so a changed value of the library's constant makes these tests fail.
constexpr IcfStatus kBadArgument = 0x10015;

TEST(IcfEntryPoints, create_and_destroy_a_handle)
{
    EXPECT_EQ(ZvAnaIcfInfo_Create(nullptr), kBadArgument);
    ZvAnaIcfInfo* handle = nullptr;
    ASSERT_EQ(ZvAnaIcfInfo_Create(&handle), 0u);
    ASSERT_NE(handle, nullptr);
    // Neither start value is a possible result here, so the null and the 0 checked below must have
    // been written by the call.
    ZvDeviceInfo_t* list = reinterpret_cast<ZvDeviceInfo_t*>(1);
    std::uint32_t count = 7;
    EXPECT_EQ(ZvAnaIcfInfo_GetDeviceInfoList(handle, &list, &count), 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);
    ZvAnaIcfInfo_Destroy(&handle);
    EXPECT_EQ(handle, nullptr);
    ZvAnaIcfInfo_Destroy(&handle);  // a null handle is left alone
    ZvAnaIcfInfo_Destroy(nullptr);
    // This cell lives on the stack. Destroy has to return before its delete, and the pointer must
    // keep its value.
    ZvAnaIcfInfo empty{nullptr};
    ZvAnaIcfInfo* cellWithoutAnalyzer = &empty;
    ZvAnaIcfInfo_Destroy(&cellWithoutAnalyzer);
    EXPECT_EQ(cellWithoutAnalyzer, &empty);
}

TEST(IcfEntryPoints, every_entry_point_refuses_null_and_empty_arguments)
{
    ZvAnaIcfInfo* handle = nullptr;
    ASSERT_EQ(ZvAnaIcfInfo_Create(&handle), 0u);
    ZvAnaIcfInfo empty{nullptr};
    char path[kIcfTextSize];
    ZvDeviceInfo_t* record = nullptr;
    std::uint32_t count = 0;
    // The two bad handles are null itself and a cell whose analyzer is null; each entry point has
    // to treat them alike.
    for (ZvAnaIcfInfo* bad : {static_cast<ZvAnaIcfInfo*>(nullptr), &empty}) {
        EXPECT_EQ(ZvAnaIcfInfo_Initialize(bad, "VKR210"), kBadArgument);
        EXPECT_EQ(ZvAnaIcfInfo_GetIcfPath(bad, "VKR210/a.icf", path), kBadArgument);
        EXPECT_EQ(ZvAnaIcfInfo_FindDeviceInfo(bad, "VKR210/a.icf", &record), kBadArgument);
        EXPECT_EQ(ZvAnaIcfInfo_GetDeviceInfoList(bad, &record, &count), kBadArgument);
    }
    // Null and "" are both refused before the analyzer sees them, so a handle that was never
    // initialized is enough for these checks.
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(ZvAnaIcfInfo_Initialize(handle, text), kBadArgument);
        EXPECT_EQ(ZvAnaIcfInfo_GetIcfPath(handle, text, path), kBadArgument);
        EXPECT_EQ(ZvAnaIcfInfo_FindDeviceInfo(handle, text, &record), kBadArgument);
    }
    // From here the handle and the name are good and one output pointer at a time is null.
    EXPECT_EQ(ZvAnaIcfInfo_GetIcfPath(handle, "VKR210/a.icf", nullptr), kBadArgument);
    EXPECT_EQ(ZvAnaIcfInfo_FindDeviceInfo(handle, "VKR210/a.icf", nullptr), kBadArgument);
    EXPECT_EQ(ZvAnaIcfInfo_GetDeviceInfoList(handle, nullptr, &count), kBadArgument);
    EXPECT_EQ(ZvAnaIcfInfo_GetDeviceInfoList(handle, &record, nullptr), kBadArgument);
    ZvAnaIcfInfo_Destroy(&handle);
}

// A board folder of this test alone under build/lib/icfs/, removed again.
class StagedBoard
{
public:
    // With `withFile`, the folder holds sub/b.icf; else it is empty.
    StagedBoard(const std::filesystem::path& icfs, bool withFile)
        : m_name("test_board_" + std::to_string(::getpid()) + (withFile ? "" : "_empty")), m_folder(icfs / m_name)
    {
        // The process id in the name keeps test runs at the same time apart, and "_empty" keeps
        // the two boards of one run apart. The sub folder is made in both cases, so the board
        // without a file still has a folder to search.
        std::filesystem::create_directories(m_folder / "sub");
        if (withFile) std::ofstream(m_folder / "sub" / "b.icf") << "//[Begin]\n// Description: staged\n//[End]\n";
    }
    ~StagedBoard()
    {
        // The overload with an error code reports a failed removal without throwing, as no
        // exception may leave a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    const std::string& Name() const { return m_name; }
    const std::filesystem::path& Folder() const { return m_folder; }

private:
    // Must stay declared before m_folder, whose initializer reads it.
    std::string m_name;
    std::filesystem::path m_folder;
};

TEST(IcfEntryPoints, a_module_two_folders_below_lib_finds_lib_icfs)
{
    // Loaded to the end of the process, as OpenNI2 keeps a driver: the
    // module's log keeps its state for the life of the process, which an
    // unloaded module would leave behind unreachable.
    static const tq::win32::Module* const module = tq::win32::Module::load(TQ_TEST_ICF_MODULE).release();
    ASSERT_NE(module, nullptr);
    using Get = const IcfEntryPoints* (*)();
    // The symbol is a plain address; the type given here has to match the function that the module
    // exports.
    const auto get = reinterpret_cast<Get>(module->symbol(kIcfEntryPointsSymbol));
    ASSERT_NE(get, nullptr);
    const IcfEntryPoints& icf = *get();

    // Two folders above the module's own folder, the same step that Initialize takes from there.
    // The ".." parts are folded before use because the analyzer returns normalized paths, and one
    // is compared with Folder() below.
    const std::filesystem::path lib = std::filesystem::path(TQ_TEST_ICF_MODULE).parent_path() / "../..";
    // Both boards are removed when the test ends, also when an ASSERT returns early.
    const StagedBoard board(lib.lexically_normal() / "icfs", true);
    const StagedBoard emptyBoard(lib.lexically_normal() / "icfs", false);
    ZvAnaIcfInfo* handle = nullptr;
    ASSERT_EQ(icf.create(&handle), 0u);
    ZvDeviceInfo_t* list = reinterpret_cast<ZvDeviceInfo_t*>(1);
    std::uint32_t count = 7;
    // A board folder without an icf file is no error: Initialize gives 0 and the list stays empty.
    ASSERT_EQ(icf.initialize(handle, emptyBoard.Name().c_str()), 0u);
    ASSERT_EQ(icf.getDeviceInfoList(handle, &list, &count), 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);

    // The same handle is initialized again. Records are added to those already there, and the
    // empty board gave none, so the count is 1.
    ASSERT_EQ(icf.initialize(handle, board.Name().c_str()), 0u);
    ASSERT_EQ(icf.getDeviceInfoList(handle, &list, &count), 0u);
    ASSERT_EQ(count, 1u);
    // Record names start at the board folder, not at the icfs folder or the root.
    const std::string name = board.Name() + "/sub/b.icf";
    EXPECT_EQ(std::string(list[0].name), name);
    EXPECT_STREQ(list[0].description, "staged");

    char path[kIcfTextSize] = {};
    ASSERT_EQ(icf.getIcfPath(handle, name.c_str(), path), 0u);
    EXPECT_EQ(std::filesystem::path(path), board.Folder() / "sub/b.icf");
    ZvDeviceInfo_t* record = nullptr;
    // The full path is no record name, so the analyzer cuts its icfs folder off the front and
    // looks up the rest.
    ASSERT_EQ(icf.findDeviceInfo(handle, path, &record), 0u);
    // The same address, not just equal contents: both calls point into the one record list.
    EXPECT_EQ(record, &list[0]);
    // Fails as a record name first, then as a path taken from the current folder, and gives
    // 0x1000A.
    EXPECT_EQ(icf.findDeviceInfo(handle, "missing.icf", &record), 0x1000Au);
    icf.destroy(&handle);
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
