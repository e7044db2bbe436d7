// The icf folder, its search, and the lookups by name and by path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "icf/ZvAnaIcfInfoImpl.h"
#include "icf_test_support.h"
#include "tq/scoped_working_directory.h"

namespace {

using icf_testing::AnalyzerLog;
using icf_testing::IcfsFolder;
using icf_testing::RecordNames;

const std::string kHeader = "//[Begin]\n// Description: found\n//[End]\n";

class IcfLookup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.Write("a.icf", kHeader);
        folder.Write("sub/b.icf", kHeader);
        ASSERT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR210"), 0u);
        ASSERT_EQ(analyzer.RecordCount(), 2u);
    }

    std::string Found(const std::string& nameOrPath)
    {
        ZvDeviceInfo_t* record = nullptr;
        const IcfStatus status = analyzer.FindDeviceInfo(nameOrPath.c_str(), &record);
        return status == 0 ? record->name : "status " + std::to_string(status);
    }

    IcfsFolder folder;
    ZvAnaIcfInfoImpl analyzer;
};

TEST_F(IcfLookup, the_icf_path_of_a_name_lies_in_the_icfs_folder_with_slashes)
{
    for (const char* name : {"VKR210\\sub\\b.icf", "VKR210/sub/b.icf"}) {
        char path[kIcfTextSize] = {};
        ASSERT_EQ(analyzer.GetIcfPath(name, path), 0u) << name;
        EXPECT_EQ(std::string(path), (folder.icfs / "VKR210/sub/b.icf").string()) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << name;
    }
}

// A name off the list has no path, also when a file of that name lies in
// the icfs folder: the analyzer lists what the board may load.
TEST_F(IcfLookup, a_name_without_a_record_has_no_icf_path)
{
    folder.temp.write(std::filesystem::relative(folder.icfs / "loose.icf", folder.temp.path()), kHeader);
    const std::string tooLong(kIcfTextSize - folder.icfs.string().size(), 'n');
    for (const std::string& name : {std::string("no_such_icf_name"), std::string("VKR210/missing.icf"),
                                    std::string("sub/b.icf"), std::string("loose.icf"), std::string("VKR210"),
                                    tooLong}) {
        char path[kIcfTextSize] = {};
        EXPECT_EQ(analyzer.GetIcfPath(name.c_str(), path), 0x1000Au) << name;
        EXPECT_EQ(path[0], '\0') << name;
    }
}

TEST_F(IcfLookup, finds_a_record_by_name_by_full_path_and_by_relative_path)
{
    EXPECT_EQ(Found("VKR210/sub/b.icf"), "VKR210/sub/b.icf");
    EXPECT_EQ(Found((folder.board / "sub/b.icf").string()), "VKR210/sub/b.icf");
    EXPECT_EQ(Found(folder.board.string() + "\\a.icf"), "VKR210/a.icf");
    const tq::testing::scoped_working_directory inside(folder.board / "sub");
    EXPECT_EQ(Found("..\\a.icf"), "VKR210/a.icf");
    EXPECT_EQ(Found("./b.icf"), "VKR210/sub/b.icf");
}

TEST_F(IcfLookup, a_name_or_path_without_a_record_is_not_found)
{
    EXPECT_EQ(Found("VKR210\\a.icf"), "status 65546");  // names are compared as they are
    EXPECT_EQ(Found("VKR210/missing.icf"), "status 65546");
    EXPECT_EQ(Found(folder.icfs.string()), "status 65546");
    // A path of the same length outside the icfs folder names another file.
    std::string elsewhere = (folder.board / "a.icf").string();
    elsewhere[1] = elsewhere[1] == 'x' ? 'y' : 'x';
    EXPECT_EQ(Found(elsewhere), "status 65546");
}

TEST(IcfAnalyzer, answers_not_found_before_initialize)
{
    ZvAnaIcfInfoImpl analyzer;
    char path[kIcfTextSize] = {};
    ZvDeviceInfo_t* record = nullptr;
    EXPECT_EQ(analyzer.GetIcfPath("VKR210/a.icf", path), 0x1000Au);
    EXPECT_EQ(analyzer.FindDeviceInfo("VKR210/a.icf", &record), 0x1000Au);
    EXPECT_EQ(analyzer.FindDeviceInfo("/VKR210/a.icf", &record), 0x1000Au);
    EXPECT_EQ(analyzer.Records(), nullptr);
    EXPECT_EQ(analyzer.RecordCount(), 0u);
}

TEST(IcfAnalyzer, a_second_initialize_appends_its_records)
{
    IcfsFolder folder;
    folder.Write("a.icf", kHeader);
    std::filesystem::create_directories(folder.icfs / "KITE2");
    folder.temp.write(std::filesystem::relative(folder.icfs / "KITE2/k.icf", folder.temp.path()), kHeader);
    ZvAnaIcfInfoImpl analyzer;
    ASSERT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR210"), 0u);
    ASSERT_EQ(analyzer.Initialize(folder.icfs.string(), "KITE2"), 0u);
    EXPECT_EQ(RecordNames(analyzer), (std::vector<std::string>{"VKR210/a.icf", "KITE2/k.icf"}));
}

TEST(IcfAnalyzer, an_empty_board_folder_has_no_records)
{
    IcfsFolder folder;
    folder.Write("notes.txt", kHeader);
    AnalyzerLog log;
    ZvAnaIcfInfoImpl analyzer;
    EXPECT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR210"), 0u);
    EXPECT_EQ(analyzer.Records(), nullptr);
    EXPECT_EQ(analyzer.RecordCount(), 0u);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"V Search icf end. file count = 0", "W No found icf file."}));
}

TEST(IcfAnalyzer, refuses_a_missing_board_folder_and_a_board_folder_path_too_long)
{
    IcfsFolder folder;
    folder.Write("a.icf", kHeader);
    ZvAnaIcfInfoImpl analyzer;
    ASSERT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR210"), 0u);
    AnalyzerLog log;
    EXPECT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR610"), 0x20004u);
    EXPECT_EQ(analyzer.Initialize(folder.icfs.string(), std::string(kIcfTextSize, 'B').c_str()), 0x10008u);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W No exist directory path", "W Failed to get path name"}));
    // The icfs folder stays: the name refused is not taken.
    char path[kIcfTextSize] = {};
    ASSERT_EQ(analyzer.GetIcfPath("VKR210/a.icf", path), 0u);
    EXPECT_EQ(std::string(path), (folder.icfs / "VKR210/a.icf").string());
}

TEST(IcfAnalyzer, refuses_a_board_folder_path_with_a_byte_above_seven_bits)
{
    tq::testing::temp_folder temp("icf_test");
    const std::filesystem::path icfs = temp / "caf\xC3\xA9" / "icfs";
    std::filesystem::create_directories(icfs / "VKR210");
    temp.write(std::filesystem::relative(icfs / "VKR210/a.icf", temp.path()), kHeader);
    AnalyzerLog log;
    ZvAnaIcfInfoImpl analyzer;
    EXPECT_EQ(analyzer.Initialize(icfs.string(), "VKR210"), 0x10001u);
    EXPECT_EQ(analyzer.RecordCount(), 0u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W Not supported base directry : rc=0x10001 name='" +
                                                    (icfs / "VKR210").string() + "'"});
}

// What the search leaves out, each with its log line: names above seven
// bits, paths of 256 characters or more, and entries that are no readable
// file (a FIFO, a link to nothing), which must never block the search.
TEST(IcfAnalyzer, leaves_out_what_cannot_be_named_or_read)
{
    IcfsFolder folder;
    folder.Write("ok.icf", kHeader);
    folder.Write("caf\xC3\xA9.icf", kHeader);
    folder.Write("d\xC3\xA9/in.icf", kHeader);
    folder.Write("folder.icf/in.icf", kHeader);
    const std::size_t room = kIcfTextSize - 1 - folder.board.string().size() - 1;
    const std::string longName = std::string(room - 3, 'l') + ".icf";  // the path has 256 characters
    folder.Write(longName, kHeader);
    const std::string deepFolder(room - 1, 'f');  // the folder's listing pattern has 256 characters
    folder.Write(deepFolder + "/x.icf", kHeader);
    ASSERT_EQ(::mkfifo((folder.board / "pipe.icf").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder.board / "nothing", folder.board / "link.icf");

    AnalyzerLog log;
    ZvAnaIcfInfoImpl analyzer;
    ASSERT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR210"), 0u);
    EXPECT_EQ(RecordNames(analyzer), (std::vector<std::string>{"VKR210/folder.icf/in.icf", "VKR210/ok.icf"}));
    const std::string board = folder.board.string() + "/";
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "W xnOSStrCRC32 error : rc=0x10001 name='d\xC3\xA9'",
                               "W Path is too long(" + board + deepFolder + "/)",
                               "W xnOSStrCRC32 error : rc=0x10001 name='caf\xC3\xA9.icf'",
                               "W Path is too long(" + board + longName + ")",
                               "V Search icf end. file count = 4",
                               "W Failed to analize icf : '" + board + "link.icf'",
                               "W Failed to analize icf : '" + board + "pipe.icf'",
                           }));
}

// Links to folders are followed, but a folder already searched is not
// entered again: links to the folder itself, to a folder above and to a
// sibling give each file once, and the search ends (before, two links made
// it branch without end). Real folders come first, so a link whose name
// sorts before its target's does not take the files' names.
TEST(IcfAnalyzer, links_to_folders_give_each_file_once_and_never_loop)
{
    IcfsFolder folder;
    folder.Write("a.icf", kHeader);
    folder.Write("sub/b.icf", kHeader);
    std::filesystem::create_directory_symlink(folder.board, folder.board / "self");
    std::filesystem::create_directory_symlink(folder.board, folder.board / "sub" / "up");
    std::filesystem::create_directory_symlink(folder.board / "sub", folder.board / "twin");
    std::filesystem::create_directory_symlink(folder.board / "sub", folder.board / "a_link");
    ZvAnaIcfInfoImpl analyzer;
    ASSERT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR210"), 0u);
    EXPECT_EQ(RecordNames(analyzer), (std::vector<std::string>{"VKR210/sub/b.icf", "VKR210/a.icf"}));
}

TEST(IcfAnalyzer, logs_a_folder_it_cannot_list_and_goes_on)
{
    if (::geteuid() == 0) GTEST_SKIP() << "every folder is listable for root";
    IcfsFolder folder;
    folder.Write("closed/x.icf", kHeader);
    folder.Write("ok.icf", kHeader);
    std::filesystem::permissions(folder.board / "closed", std::filesystem::perms::none);
    AnalyzerLog log;
    ZvAnaIcfInfoImpl analyzer;
    ASSERT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR210"), 0u);
    std::filesystem::permissions(folder.board / "closed", std::filesystem::perms::owner_all);
    EXPECT_EQ(RecordNames(analyzer), std::vector<std::string>{"VKR210/ok.icf"});
    EXPECT_EQ(log.Lines()[0], "W xnOSGetFileList error : rc=0x10001");
}

}  // namespace
