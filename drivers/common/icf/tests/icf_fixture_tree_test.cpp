// The fixture tree of the VKR210 board folder: search order, every record
// and every log line of one Initialize.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icf/ZvAnaIcfInfoImpl.h"
#include "icf_test_support.h"
#include "source_paths.h"

namespace {

using icf_testing::AnalyzerLog;
using icf_testing::ExpectMode;
using icf_testing::RecordNames;

// Each test gets its own analyzer and its own Initialize over the same folder. The log exists
// before SetUp runs, so it holds the lines of that call.
class FixtureTree : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp keeps the test body from running on an analyzer without records.
    void SetUp() override { ASSERT_EQ(analyzer.Initialize(std::string(ICF_FIXTURES) + "/icfs", "VKR210"), 0u); }

    const ZvDeviceInfo_t& Record(const std::string& name)
    {
        ZvDeviceInfo_t* record = nullptr;
        EXPECT_EQ(analyzer.FindDeviceInfo(name.c_str(), &record), 0u) << name;
        return *record;
    }

    AnalyzerLog log;
    ZvAnaIcfInfoImpl analyzer;
};

TEST_F(FixtureTree, lists_sub_folders_first_then_names_in_byte_order_without_dot_files)
{
    // "C.ICF" comes before "a.icf" because 'C' is 0x43 and 'a' is 0x61. It also shows that the
    // file ending counts in upper case.
    EXPECT_EQ(RecordNames(analyzer),
              (std::vector<std::string>{"VKR210/sub/b.icf", "VKR210/C.ICF", "VKR210/a.icf", "VKR210/bad_tags.icf"}));
}

TEST_F(FixtureTree, logs_the_file_count_and_each_bad_tag_with_its_reason)
{
    // The count comes first, as the search ends before any header is read. A bad value gives two
    // lines, its reason and then the tag with its code. A tag in the wrong section gives only the
    // second, and an unknown alignment size only the first, because that tag still returns 0.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "V Search icf end. file count = 4",
                               "W Failed to analize : tag='Pixel format' val='RAW8' rc=0x10015",
                               "W Invalid format : 'w=640, h=480'",
                               "W Failed to analize : tag='Mode information' val='w=640, h=480' rc=0x10015",
                               "W Invalid param(out of range) : w=0 h=480 fps=30",
                               "W Failed to analize : tag='Mode information' val='w=0, h=480, fps=30' rc=0x10015",
                               "W Unknown size : 'line=16, frame=256'",
                               "W Failed to analize : tag='Description' val='in a channel section' rc=0x10015",
                               "W exception : no number in 'wide'",
                               "W Failed to analize : tag='Sensor address width' val='wide' rc=0x10015",
                           }));
}

TEST_F(FixtureTree, the_header_between_begin_and_end_alone_counts)
{
    const ZvDeviceInfo_t& a = Record("VKR210/a.icf");
    EXPECT_STREQ(a.description, "my board");
    EXPECT_EQ(a.has_mode, 0);
    // Initialize writes this text before it reads the header, so it stays when no color pattern is
    // accepted.
    EXPECT_STREQ(a.color_pattern, "UNDEFINED");
    // The unary plus hands gtest a promoted copy of the value instead of a reference to the
    // record's field.
    ASSERT_EQ(+a.channel_count, 2u);
    EXPECT_EQ(+a.channels[0].hiaddress, 0x2100u);
    EXPECT_EQ(+a.channels[1].hiaddress, 0x3000u);
    EXPECT_STREQ(a.channels[1].sensor_type, "Undefined");
    EXPECT_STREQ(a.channels[1].pixel_format, "RAW12");
    EXPECT_EQ(+a.channels[1].address_width, 16u);

    const ZvDeviceInfo_t& upper = Record("VKR210/C.ICF");
    EXPECT_STREQ(upper.description, "upper-case name");  // CR LF line ends
    EXPECT_STREQ(upper.color_pattern, "BGbGrR");
    EXPECT_EQ(+upper.channel_count, 0u);
    // No activated channel means no array at all, so callers must go by channel_count before they
    // touch channels.
    EXPECT_TRUE(upper.channels == nullptr);
}

TEST_F(FixtureTree, board_mode_alignment_and_every_channel_tag)
{
    const ZvDeviceInfo_t& b = Record("VKR210/sub/b.icf");
    EXPECT_STREQ(b.description, "board mode and two channels");
    ExpectMode(b, 640, 480, 30);
    EXPECT_STREQ(b.color_pattern, "RGrGbB");
    EXPECT_EQ(+b.alignment, 1u);
    ASSERT_EQ(+b.channel_count, 2u);

    const ZvChannelInfo_t& ch0 = b.channels[0];
    EXPECT_STREQ(ch0.sensor_type, "TQ720");  // a tab-indented tag line
    // The channel has its own mode, apart from the board's 640 x 480 at 30 checked above.
    ExpectMode(ch0, 320, 240, 60);
    EXPECT_STREQ(ch0.pixel_format, "RAW10");
    EXPECT_STREQ(ch0.color_pattern, "GrRBGb");
    EXPECT_EQ(+ch0.address_width, 8u);  // "8bit"
    EXPECT_EQ(+ch0.hiaddress, 0x2200u);

    const ZvChannelInfo_t& ch1 = b.channels[1];
    EXPECT_STREQ(ch1.sensor_type, "TQ280");
    // Nothing is inherited from the board: its mode and its "RGrGbB" are set, yet this channel has
    // no mode and keeps "UNDEFINED".
    EXPECT_EQ(ch1.has_mode, 0);
    EXPECT_STREQ(ch1.color_pattern, "UNDEFINED");
    EXPECT_EQ(+ch1.address_width, 8u);  // "8"
    EXPECT_EQ(+ch1.hiaddress, 0x3000u);
}

TEST_F(FixtureTree, bad_tags_are_skipped_and_the_rest_of_the_header_counts)
{
    // The file still has a record although several of its tags were refused: a refused tag is
    // logged and reading goes on with the next line.
    const ZvDeviceInfo_t& bad = Record("VKR210/bad_tags.icf");
    EXPECT_STREQ(bad.description, "");  // a blank before the colon is no tag
    EXPECT_EQ(bad.has_mode, 0);
    // The unknown size "line=16, frame=256" leaves the alignment as it was.
    EXPECT_EQ(+bad.alignment, 0u);
    // The second "Activate channel" replaced the first (whose array is freed:
    // the asan build would name a leak).
    ASSERT_EQ(+bad.channel_count, 1u);
    EXPECT_STREQ(bad.channels[0].sensor_type, "kept");
    // The value 'wide' holds no number and was refused, so the width is still 16.
    EXPECT_EQ(+bad.channels[0].address_width, 16u);
}

}  // namespace
