// The icf header rules, one file per case: which lines count, each tag's
// effect and each bad value's log lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "icf/ZvAnaIcfInfoImpl.h"
#include "icf_test_support.h"

namespace {

using icf_testing::AnalyzerLog;
using icf_testing::ExpectMode;
using icf_testing::IcfsFolder;

// One icf file and what it must give: `check` looks at its record, and `log` lists the lines
// expected for its tags, empty when the header is read without a complaint.
struct HeaderCase
{
    const char* name;
    std::string text;
    std::function<void(const ZvDeviceInfo_t&)> check;
    std::vector<std::string> log;  // after the search's own line
};

// Each line passed in must bring its own line end, or "//[End]" would become part of the last one.
std::string Header(const std::string& lines)
{
    return "//[Begin]\n" + lines + "//[End]\n";
}

// Activates CH0 and enters its section, so that tag lines put after it write to channels[0]. Used
// alone, it gives a record with one channel at its start values.
const std::string kChannels = "// Activate channel: CH0\n//[CH0]\n";

// A refused value expects two log lines, the reason and then the tag with its code. A tag in the
// wrong section expects only the second: CH9 is not on the name list, its section becomes
// "Unknown", and the board tag "Activate channel" is refused there. The alignment cases show
// 32/256 giving 1, 64/512 setting it back to 0, and 16/256 only logging a line.
std::vector<HeaderCase> Cases()
{
    // Longer than a text field can hold, so the copy has to cut it and still end in a zero.
    const std::string longValue(300, 'x');
    // The numbers follow strtol with base 0: "010" is octal and gives 8, "0x10" gives 16 and "9"
    // stays 9, in whatever order the fields come. Two fields are an invalid format, but three
    // fields with "rate" in place of "fps" pass that check; fps is then not found, stays 0 and is
    // out of range. 0x100000000 is one more than the largest 32-bit value, so the address keeps
    // its 0x2100.
    return {
        {"board_mode",
         Header("// Mode information: w=640, h=480, fps=30\n"),
         [](const ZvDeviceInfo_t& r) { ExpectMode(r, 640, 480, 30); },
         {}},
        {"mode_numbers_take_their_base_from_the_prefix",
         Header("// Mode information: fps=010, h=0x10, w=9\n"),
         [](const ZvDeviceInfo_t& r) { ExpectMode(r, 9, 16, 8); },
         {}},
        {"mode_with_only_w_and_h",
         Header("// Mode information: w=640, h=480\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(r.has_mode, 0); },
         {"W Invalid format : 'w=640, h=480'",
          "W Failed to analize : tag='Mode information' val='w=640, h=480' rc=0x10015"}},
        {"mode_with_w_0",
         Header("// Mode information: w=0, h=480, fps=30\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(r.has_mode, 0); },
         {"W Invalid param(out of range) : w=0 h=480 fps=30",
          "W Failed to analize : tag='Mode information' val='w=0, h=480, fps=30' rc=0x10015"}},
        {"mode_with_a_missing_field_is_out_of_range",
         Header("// Mode information: w=640, h=480, rate=30\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(r.has_mode, 0); },
         {"W Invalid param(out of range) : w=640 h=480 fps=0",
          "W Failed to analize : tag='Mode information' val='w=640, h=480, rate=30' rc=0x10015"}},
        {"alignment_32_256",
         Header("// Alignment size: line=32, frame=256\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(+r.alignment, 1u); },
         {}},
        {"alignment_64_512",
         Header("// Alignment size: line=32, frame=256\n// Alignment size: frame=512, line=64\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(+r.alignment, 0u); },
         {}},
        {"alignment_16_256",
         Header("// Alignment size: line=16, frame=256\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(+r.alignment, 0u); },
         {"W Unknown size : 'line=16, frame=256'"}},
        {"alignment_with_one_field",
         Header("// Alignment size: line=32\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(+r.alignment, 0u); },
         {"W Invalid format : 'line=32'", "W Failed to analize : tag='Alignment size' val='line=32' rc=0x10015"}},
        {"address_width_with_a_spaced_unit",
         Header(kChannels + "// Sensor address width: 0x10 bit\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(+r.channels[0].address_width, 16u); },
         {}},
        {"hiaddress_above_32_bits",
         Header(kChannels + "// Sensor HiAddress: 0x100000000\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(+r.channels[0].hiaddress, 0x2100u); },
         {"W exception : '0x100000000' does not fit 32 bits",
          "W Failed to analize : tag='Sensor HiAddress' val='0x100000000' rc=0x10015"}},
        {"pixel_format_at_board_level",
         Header("// Pixel format: RAW8\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(+r.channel_count, 0u); },
         {"W Failed to analize : tag='Pixel format' val='RAW8' rc=0x10015"}},
        {"channel_tags_in_a_section_not_activated_are_ignored",
         Header(kChannels + "//[CH9]\n// Pixel format: RAW8\n// Mode information: w=0\n// Color pattern: GbBRGr\n"),
         [](const ZvDeviceInfo_t& r) {
             // The channel keeps its start values, as the tags stand in the section CH9 that was
             // not activated. The bad "w=0" there gives no log line either, because an ignored
             // value is not checked.
             EXPECT_STREQ(r.channels[0].pixel_format, "RAW12");
             EXPECT_STREQ(r.channels[0].color_pattern, "UNDEFINED");
             // Nor may the ignored color pattern end up in the board's own field.
             EXPECT_STREQ(r.color_pattern, "UNDEFINED");
         },
         {}},
        {"board_tag_in_an_unknown_section",
         Header("//[CH9]\n// Activate channel: CH9\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(+r.channel_count, 0u); },
         {"W Failed to analize : tag='Activate channel' val='CH9' rc=0x10015"}},
        {"activate_channel_without_names",
         Header("// Activate channel: , ,\n"),
         [](const ZvDeviceInfo_t& r) {
             // The value ", ," holds only blank pieces, which are dropped when it is split, so no
             // name is left to activate.
             EXPECT_EQ(+r.channel_count, 0u);
             EXPECT_TRUE(r.channels == nullptr);
         },
         {}},
        {"a_tag_without_a_value_is_skipped",
         Header("// Color pattern:  \t\n// Description\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_STREQ(r.color_pattern, "UNDEFINED"); },
         {}},
        {"values_are_trimmed",
         Header("// Description:  two  words \t\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_STREQ(r.description, "two  words"); },
         {}},
        {"values_are_cut_at_255_characters",
         Header("// Description: " + longValue + "\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_EQ(std::string(r.description), std::string(255, 'x')); },
         {}},
        {"an_unclosed_section_header_is_no_header",
         Header(kChannels + "//[Unknown\n// Sensor type: still CH0\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_STREQ(r.channels[0].sensor_type, "still CH0"); },
         {}},
        {"end_before_begin_is_ignored",
         "//[End]\n" + Header("// Description: after\n"),
         [](const ZvDeviceInfo_t& r) { EXPECT_STREQ(r.description, "after"); },
         {}},
        {"a_zero_byte_ends_the_text",
         "//[Begin]\n// Description: before\n" + std::string(1, '\0') + "// Color pattern: after\n//[End]\n",
         [](const ZvDeviceInfo_t& r) {
             // Reading stops at the zero byte, before "//[End]"; a header that just runs out still
             // counts. The zero is added as a string of length 1 because a literal would be cut at
             // it.
             EXPECT_STREQ(r.description, "before");
             EXPECT_STREQ(r.color_pattern, "UNDEFINED");
         },
         {}},
        {"an_empty_file_gives_a_bare_record",
         "",
         [](const ZvDeviceInfo_t& r) {
             // An empty file is read without error, so its record stays, with the name and the
             // color pattern that Initialize sets before reading.
             EXPECT_STREQ(r.name, "VKR210/case.icf");
             EXPECT_STREQ(r.description, "");
             EXPECT_STREQ(r.color_pattern, "UNDEFINED");
         },
         {}},
    };
}

class IcfHeader : public ::testing::TestWithParam<HeaderCase>
{
};

// Runs one whole Initialize for each case, in a folder holding only that case's file.
TEST_P(IcfHeader, gives_its_record_and_log_lines)
{
    const HeaderCase& c = GetParam();
    IcfsFolder folder;
    folder.Write("case.icf", c.text);
    // Has to exist before Initialize, whose lines it collects.
    AnalyzerLog log;
    ZvAnaIcfInfoImpl analyzer;
    ASSERT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR210"), 0u);
    // An ASSERT, since the next line reads the first record.
    ASSERT_EQ(analyzer.RecordCount(), 1u);
    c.check(analyzer.Records()[0]);
    // The search logs its count before the file is read, so this line comes ahead of the case's
    // own.
    std::vector<std::string> expected{"V Search icf end. file count = 1"};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    // The whole list is compared, so a line too many fails the case as well as a missing one.
    EXPECT_EQ(log.Lines(), expected);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, IcfHeader, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The channel name list is the analyzer's, kept from one file to the next;
// a file without "Activate channel" has no channel for a section to name.
TEST(IcfHeaderAcrossFiles, a_channel_name_of_an_earlier_file_addresses_no_channel)
{
    IcfsFolder folder;
    folder.Write("a.icf", Header(kChannels));
    // Read after a.icf, when CH0 is already on the name list. The section is therefore accepted by
    // name, but this record has no channels, so the tag must be ignored and not written through a
    // null array.
    folder.Write("b.icf", Header("//[CH0]\n// Sensor type: no channel here\n"));
    AnalyzerLog log;
    ZvAnaIcfInfoImpl analyzer;
    ASSERT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR210"), 0u);
    ASSERT_EQ(analyzer.RecordCount(), 2u);
    // The list still holds CH0 from a.icf after b.icf was read.
    EXPECT_EQ(analyzer.ChannelIndex("CH0"), 0);
    EXPECT_EQ(analyzer.ChannelIndex("CH1"), -1);
    EXPECT_EQ(+analyzer.Records()[1].channel_count, 0u);
    // An ignored tag leaves no line, so only the count is logged.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"V Search icf end. file count = 2"});
}

// An icf file is a macro source: past 4 GiB it is refused from its size,
// its header unread, and left out with its log line.
TEST(IcfHeaderAcrossFiles, a_file_above_the_bound_is_left_out_unread)
{
    IcfsFolder folder;
    folder.Write("a.icf", Header(kChannels));
    // Write gives back the path of the empty file, and resize_file raises its size without the
    // test having to write the data.
    std::filesystem::resize_file(folder.Write("huge.icf", ""), tq::testing::past_4_gib);
    AnalyzerLog log;
    ZvAnaIcfInfoImpl analyzer;
    ASSERT_EQ(analyzer.Initialize(folder.icfs.string(), "VKR210"), 0u);
    // The record made for the refused file was taken off the list again, so the one of a.icf
    // stands alone.
    ASSERT_EQ(analyzer.RecordCount(), 1u);
    EXPECT_EQ(std::string(analyzer.Records()[0].name), "VKR210/a.icf");
    // The count is 2 because the search takes files by name; the refusal comes later, when the
    // file is to be read.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "V Search icf end. file count = 2",
                               "W Failed to analize icf : '" + folder.board.string() + "/huge.icf'",
                           }));
}

}  // namespace
