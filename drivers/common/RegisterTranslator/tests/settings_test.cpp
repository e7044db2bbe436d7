/*
 * Pins down the translator's settings: their defaults, how a file is loaded, and how values are
 * set, listed, deleted and looked up as text. The first tests use the configuration object alone,
 * and the last goes through the translator's string interface, where an operation that is not a
 * known word is read as an index. Failure is reported by a false result, or by a negative length
 * when text was asked for.
 */
#include <gtest/gtest.h>

#include <string>

#include "RegisterTranslator/RegisterTranslatorConfig.h"
#include "source_paths.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"
#include "translator_fixture.h"

namespace reg::testing {
namespace {

std::string Text(const CRegisterTranslatorConfig& config, const char* key, std::int32_t index = 0)
{
    char buffer[64] = {};
    // A negative length means that no such value exists. Either choice is copied into the returned
    // string before the local buffer goes away.
    return config.GetValueText(key, buffer, sizeof buffer, index) < 0 ? "<none>" : buffer;
}

TEST(TranslatorSettings, Defaults)
{
    const CRegisterTranslatorConfig config;
    // A null buffer of size 0 asks for the length alone, without the terminator: "0150 0 3" has 8
    // characters.
    EXPECT_EQ(config.GetValueText("vkr_wait", nullptr, 0, 0), 8);
    EXPECT_EQ(Text(config, "vkr_wait"), "0150 0 3");
    EXPECT_EQ(Text(config, "usb_wait"), "25 5");
    EXPECT_EQ(Text(config, "send_mode"), "3");
    EXPECT_EQ(Text(config, "seaquential"), "1");
    EXPECT_EQ(config.GetValueCount("dev_wait"), 0u);
    EXPECT_EQ(config.GetValueCount("usb_wait"), 1u);
    EXPECT_EQ(config.GetValueCount("other"), 0u);
}

// The settings file edge list: each file against its defaults.
TEST(TranslatorSettings, LoadEdgeCases)
{
    struct Case
    {
        const char* file;
        bool result;
        std::vector<std::string> devWaits;
        std::string usbWait;
        std::uint32_t vkrWaits;
    };
    // A false result does not undo what was read: the rows that fail still keep their dev_wait
    // entry. In the last row loading succeeds and yet the built-in vkr_wait entry is gone. Listed
    // dev_wait texts end with a line feed, the other kinds do not.
    const std::vector<Case> cases{
        {"usb_wait_lower.ini", true, {}, "10 20", 1},
        {"dev_wait_tabs.ini", true, {"0010 5 0\n", "0020 7 1\n"}, "25 5", 1},
        {"tab_header.ini", false, {"0010 5 0\n"}, "25 5", 1},
        {"bad_pair.ini", false, {"0010 5 0\n"}, "25 5", 1},
        {"unknown_section.ini", true, {}, "25 5", 0},
    };
    for (const Case& c : cases) {
        CRegisterTranslatorConfig config;
        const std::string path = std::string(REGISTER_TRANSLATOR_FIXTURES) + "/" + c.file;
        EXPECT_EQ(config.Load(path.c_str()), c.result) << c.file;
        // Stops the test on a different count, so that the loop below does not ask for entries
        // that are not there.
        ASSERT_EQ(config.GetValueCount("dev_wait"), c.devWaits.size()) << c.file;
        for (std::size_t i = 0; i < c.devWaits.size(); ++i) {
            EXPECT_EQ(Text(config, "dev_wait", static_cast<std::int32_t>(i)), c.devWaits[i]) << c.file;
        }
        EXPECT_EQ(Text(config, "usb_wait"), c.usbWait) << c.file;
        EXPECT_EQ(config.GetValueCount("vkr_wait"), c.vkrWaits) << c.file;
    }
}

// A folder, a FIFO without a writer, a missing file, no name or a file past
// 4 GiB (refused from its size, unread): refused at once, nothing changed.
TEST(TranslatorSettings, UnreadableFileChangesNothing)
{
    const tq::testing::temp_folder scratch("regtrans settings");
    const std::string fifo = (scratch / "settings fifo.ini").string();
    // Opening a FIFO for reading normally blocks until a writer appears, so a load that simply
    // opened the path would hang here.
    ASSERT_TRUE(tq::testing::place(fifo, tq::testing::path_kind::fifo));
    const std::string huge = scratch.sparse("huge.ini", tq::testing::past_4_gib).string();
    const std::string folder = REGISTER_TRANSLATOR_FIXTURES;
    for (const std::string& path : {folder, fifo, folder + "/missing.ini", std::string(), huge}) {
        CRegisterTranslatorConfig config;
        // The default is 3, so a refused load that reset the object would be noticed as well.
        config.send_mode = 1;
        EXPECT_FALSE(config.Load(path.c_str())) << path;
        EXPECT_EQ(config.send_mode, 1u);
    }
}

TEST(TranslatorSettings, Operations)
{
    CRegisterTranslatorConfig config;
    EXPECT_TRUE(config.SetValue("send_mode", "1"));
    EXPECT_EQ(config.send_mode, 1u);
    // Text that is not a number counts as 0 and the call still succeeds.
    EXPECT_TRUE(config.SetValue("send_mode", "x"));
    EXPECT_EQ(config.send_mode, 0u);
    EXPECT_FALSE(config.SetValue("dev_wait", "1 2"));
    EXPECT_EQ(config.GetValueCount("dev_wait"), 0u);
    // A vkr_wait entry cannot be added under this operation, only set, and setting appends:
    // further down the built-in entry and the new one make two.
    EXPECT_FALSE(config.AddValue("vkr_wait", "1 2 3"));
    EXPECT_FALSE(config.DeleteValues("usb_wait", ""));
    EXPECT_TRUE(config.SetValue("dev_wait", "10 5 0"));
    EXPECT_EQ(config.GetValueText("dev_wait", nullptr, 0, 0), 9);
    char buffer[10];
    // The text "0010 5 0\n" has 9 characters and needs a tenth byte for the terminator, so a size
    // of 9 is refused rather than cut short.
    EXPECT_EQ(config.GetValueText("dev_wait", buffer, 9, 0), -1);
    EXPECT_EQ(config.GetValueText("dev_wait", buffer, 10, 0), 9);
    EXPECT_STREQ(buffer, "0010 5 0\n");
    // For an unknown key the length query gives 0, while a request with a buffer gives -1.
    EXPECT_EQ(config.GetValueText("other", nullptr, 0, 0), 0);
    EXPECT_EQ(config.GetValueText("other", buffer, 10, 0), -1);
    EXPECT_TRUE(config.SetValue("vkr_wait", "20 1 2"));
    EXPECT_EQ(config.GetValueCount("vkr_wait"), 2u);
    // The value text plays no part in a delete; the whole list is emptied.
    EXPECT_TRUE(config.DeleteValues("dev_wait", "ignored"));
    EXPECT_EQ(config.GetValueCount("dev_wait"), 0u);
}

TEST(TranslatorSettings, FindVkrWait)
{
    const CRegisterTranslatorConfig config;
    // Starting from 9 shows that the lookup really stores the 0 of the entry "0150 0 3".
    std::uint32_t first = 9;
    std::uint32_t second = 9;
    // The entry matches on the address without its low eight bits: 0x01502A gives 0x0150, while
    // 0x015100 gives 0x0151 and finds nothing. Both result pointers are required, even when the
    // group matches.
    EXPECT_TRUE(config.FindVkrWait(0x01502A, &first, &second));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 3u);
    EXPECT_FALSE(config.FindVkrWait(0x015100, &first, &second));
    EXPECT_FALSE(config.FindVkrWait(0x01502A, &first, nullptr));
}

class SettingsDispatchTest : public TranslatorTest
{
};

// The dispatch rows: exact, case-sensitive operations; the numeric fallback.
TEST_P(SettingsDispatchTest, SetAndGetRows)
{
    CRegisterTranslator& translator = Translator();
    EXPECT_TRUE(translator.SetSetting("send_mode", "set", "2"));
    EXPECT_EQ(translator.GetConfig().send_mode, 2u);
    // The transport keeps its own configuration, so a change made through the translator does not
    // reach it.
    EXPECT_EQ(Transport().GetConfig().send_mode, 3u);
    EXPECT_FALSE(translator.SetSetting("send_mode", "SET", "1"));
    EXPECT_FALSE(translator.SetSetting("vkr_wait", "add", "1 2 3"));
    EXPECT_FALSE(translator.SetSetting("other", "set", "1"));
    EXPECT_TRUE(translator.SetSetting("dev_wait", "add", "10 5 0"));
    EXPECT_TRUE(translator.SetSetting("dev_wait", "add", "20 7 1"));

    char buffer[32] = {};
    EXPECT_EQ(translator.GetSetting("dev_wait", "1", buffer, sizeof buffer), 9);
    EXPECT_STREQ(buffer, "0020 7 1\n");
    EXPECT_EQ(translator.GetSetting("dev_wait", "-1", buffer, sizeof buffer), -1);
    // This is the largest 32-bit index, and like -1 it must be refused instead of wrapping round
    // to an entry.
    EXPECT_EQ(translator.GetSetting("dev_wait", "4294967295", buffer, sizeof buffer), -1);
    // Text that is neither an operation nor a number becomes index 0 and returns the first entry.
    EXPECT_EQ(translator.GetSetting("dev_wait", "x", buffer, sizeof buffer), 9);
    EXPECT_STREQ(buffer, "0010 5 0\n");
    EXPECT_EQ(translator.GetSetting("dev_wait", "num", nullptr, 0), 2);
    EXPECT_EQ(translator.GetSetting("usb_wait", "get", buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "25 5");
    EXPECT_TRUE(translator.SetSetting("dev_wait", "del", nullptr));
    EXPECT_EQ(translator.GetSetting("dev_wait", "num", nullptr, 0), 0);
    EXPECT_TRUE(translator.LoadConfig(Fixture("grouped.ini").c_str()));
    EXPECT_EQ(translator.GetConfig().sequential, 0u);
}

REGISTER_TRANSLATOR_VARIANTS(SettingsDispatchTest);

}  // namespace
}  // namespace reg::testing
