/*
 * Checks which section names are collected from an ini-style file. ReadSectionNames fills the
 * object's list and returns how many names it took; GetCount and GetName then read that list, so
 * the tests call it first. NamesOf copies the list out for comparison.
 */
#include <gtest/gtest.h>

#include <string>

#include "source_paths.h"
#include "tq/temp_folder.h"
#include "winlayer/CPresetSectionFile.h"

namespace {

std::vector<std::string> NamesOf(CPresetSectionFile& file)
{
    std::vector<std::string> names;
    for (int i = 0; i < file.GetCount(); ++i) names.push_back(file.GetName(i));
    return names;
}

TEST(CPresetSectionFileTest, ThePresetsFileGivesDefaultAndMemo1)
{
    CPresetSectionFile file((std::string(WINLAYER_FIXTURES) + "/presets.ini").c_str());
    EXPECT_EQ(file.ReadSectionNames(), 2);
    EXPECT_EQ(NamesOf(file), (std::vector<std::string>{"Default", "memo1"}));
}

TEST(CPresetSectionFileTest, NameRules)
{
    struct Case
    {
        const char* name;
        // A std::string and not a C string, so that a case can hold a zero byte: "[a\0b]\n" is
        // given with its length 6, since without the length the text would stop after "[a".
        std::string bytes;
        std::vector<std::string> names;
    };
    const std::string name32(32, 'n');
    const std::string name100(100, 'm');
    const Case cases[] = {
        {"32 characters count, 33 do not", "[" + name32 + "]\n[" + name32 + "x]\n", {name32}},
        {"empty name", "[]\n[a]\n", {"a"}},
        {"LastTimeSettings left out", "[LastTimeSettings]\n[b]\n", {"b"}},
        {"not at the start of a piece", " [x]\nkey=[y]\n", {}},
        {"a long name is cut at 63 and not counted", "[" + name100 + "]\n[c]\n", {"c"}},
        {"zero bytes stay in a name", std::string("[a\0b]\n", 6), {std::string("a\0b", 3)}},
    };
    tq::testing::temp_folder folder;
    for (const Case& c : cases) {
        // A new object for each case, so that names from the case before cannot count.
        CPresetSectionFile file(folder.write("p.ini", c.bytes).c_str());
        EXPECT_EQ(file.ReadSectionNames(), static_cast<int>(c.names.size())) << c.name;
        EXPECT_EQ(NamesOf(file), c.names) << c.name;
    }
}

TEST(CPresetSectionFileTest, ReadingStopsAt256Names)
{
    std::string bytes;
    // The sections run from s0 to s299; with the first 256 kept, the last one is s255 at index
    // 255.
    for (int i = 0; i < 300; ++i) bytes += "[s" + std::to_string(i) + "]\r\n";
    tq::testing::temp_folder folder;
    CPresetSectionFile file(folder.write("many.ini", bytes).c_str());
    EXPECT_EQ(file.ReadSectionNames(), 256);
    EXPECT_EQ(file.GetName(255), "s255");
}

TEST(CPresetSectionFileTest, DisabledMissingOrTooLongPathGivesNothing)
{
    tq::testing::temp_folder folder;
    CPresetSectionFile file(folder.write("p.ini", "[a]\n").c_str());
    EXPECT_EQ(file.ReadSectionNames(), 1);
    file.SetEnabled(false);
    EXPECT_EQ(file.ReadSectionNames(), 0);
    EXPECT_EQ(file.GetCount(), 1);  // unchanged while disabled
    file.SetEnabled(true);
    // The path is now the folder itself, which exists but is no file to read.
    file.SetPath(folder.path().c_str());
    EXPECT_EQ(file.ReadSectionNames(), 0);
    file.SetPath((folder / "missing.ini").c_str());
    EXPECT_EQ(file.ReadSectionNames(), 0);
    // One character more than kMaxPath, the shortest path that is too long.
    file.SetPath(std::string(CPresetSectionFile::kMaxPath + 1, 'p').c_str());
    EXPECT_EQ(file.ReadSectionNames(), 0);
}

}  // namespace
