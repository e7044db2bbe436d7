/*
 * Checks where a driver error ends up: always in the log, and also in OpenNI2's error log when the
 * DriverMessages object was given driver services. The fixture plays both receivers, a writer that
 * captures log entries and a fake services object that collects the error log text, so each test
 * raises an error and then compares the two. The later tests cover CheckDataSize, which reports a
 * wrong size through the same messages and, for getters, hands the record's size back to the
 * caller.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oniutil/error_log.h"
#include "oniutil/log.h"
#include "oniutil_testing/capture_log_writer.h"
#include "oniutil_testing/fake_driver_services.h"
#include "vocabulary/capture_vocabulary.h"
#include "vocabulary/data_size_check.h"
#include "vocabulary/driver_messages.h"

namespace {

using oniutil::testing::CapturedEntry;
using oniutil::testing::CaptureLogWriter;
using oniutil::testing::FakeDriverServices;

// The log severity is state outside the fixture, so it is opened fully before each test and closed
// again after it; otherwise one test's setting would carry over into the next.
class DriverMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE); }
    void TearDown() override { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE); }

    // Filters by mask and severity and keeps the order of logging, so unrelated entries don't
    // disturb the exact comparisons in the tests.
    std::vector<std::string> ErrorsOf(const char* mask) const
    {
        std::vector<std::string> messages;
        for (const CapturedEntry& entry : writer_.Entries()) {
            if (entry.mask == mask && entry.severity == XN_LOG_ERROR) messages.push_back(entry.message);
        }
        return messages;
    }

    CaptureLogWriter writer_;
    // Must stay declared above device_: members are initialised in declaration order, and device_
    // takes the address of this object's services.
    FakeDriverServices services_;
    DriverMessages device_{"Vkr210Device", &services_.Services()};
};

TEST_F(DriverMessagesTest, an_error_goes_to_the_log_and_to_the_error_log_with_its_mask)
{
    DRIVER_ERROR(device_, "Unknown property: %d", 7);
    // The percent sign arrives as an argument. If the finished text were used as a format a second
    // time, "% t" would be read as a conversion and the text would change.
    DRIVER_ERROR(device_, "%s", "100% taken as it is");
    EXPECT_EQ(ErrorsOf("Vkr210Device"), (std::vector<std::string>{"Unknown property: 7", "100% taken as it is"}));
    EXPECT_EQ(services_.ErrorLog(), "Vkr210Device: Unknown property: 7\nVkr210Device: 100% taken as it is\n");
    const auto entries = writer_.Entries();
    ASSERT_FALSE(entries.empty());
    // The entry has to carry the file of the DRIVER_ERROR call, not that of the code that does the
    // logging.
    EXPECT_EQ(entries[0].file, __FILE__);
}

TEST_F(DriverMessagesTest, a_long_text_is_cut_in_the_error_log_only)
{
    // A caller's file name of any length: OpenNI2's error log of one call
    // holds 1 KiB and is written past its end by a longer message.
    const std::string name(16000, 'n');
    DRIVER_ERROR(device_, "icf file is not exist '%s'", name.c_str());
    EXPECT_EQ(ErrorsOf("Vkr210Device"), std::vector<std::string>{"icf file is not exist '" + name + "'"});
    // The closing quote can be left out because the cut falls long before it: 23 characters of
    // message plus 16000 of name. The limit counts the message alone, without the "Vkr210Device: "
    // prefix.
    const std::string shown = "icf file is not exist '" + name;
    EXPECT_EQ(services_.ErrorLog(), "Vkr210Device: " + shown.substr(0, oniutil::kErrorLogTextLimit) + "...\n");
}

TEST_F(DriverMessagesTest, the_three_exceptions_appear_in_the_log_only)
{
    DRIVER_ERROR_LOG_ONLY(device_, "Couldn't load icf file during capture");
    DRIVER_ERROR_LOG_ONLY(device_, "Unknown index type");
    DRIVER_ERROR_LOG_ONLY(device_, " Do not have the requested stream: %p", static_cast<void*>(nullptr));
    // The %p text of a null pointer is implementation-defined, so that message is only counted and
    // not compared.
    EXPECT_EQ(ErrorsOf("Vkr210Device").size(), 3u);
    EXPECT_EQ(ErrorsOf("Vkr210Device")[1], "Unknown index type");
    EXPECT_EQ(services_.ErrorLog(), "");
}

TEST_F(DriverMessagesTest, without_services_errors_are_logged_only)
{
    const DriverMessages stream("Vkr210Property", nullptr);
    DRIVER_ERROR(stream, "pData is NULL");
    EXPECT_EQ(ErrorsOf("Vkr210Property"), std::vector<std::string>{"pData is NULL"});
    EXPECT_EQ(services_.ErrorLog(), "");
}

TEST_F(DriverMessagesTest, a_wrong_size_names_the_given_and_the_expected_size)
{
    EXPECT_EQ(CheckDataSize(device_, VkrDevicePropertySize(DEVICE_PROPERTY_CONFIG_FILE_LIST), 8),
              ONI_STATUS_BAD_PARAMETER);
    EXPECT_EQ(CheckDataSize(device_, VkrDevicePropertySize(DEVICE_PROPERTY_CONFIG_FILE_LIST), 8200), ONI_STATUS_OK);
    // This property's size is not checked, so an arbitrary 12345 passes and adds no message to the
    // single one expected below.
    EXPECT_EQ(CheckDataSize(device_, VkrDevicePropertySize(DEVICE_PROPERTY_DEF_DUMP_STOP), 12345), ONI_STATUS_OK);
    EXPECT_EQ(ErrorsOf("Vkr210Device"), std::vector<std::string>{"Unexpected size: 8 != 8200"});
    EXPECT_EQ(services_.ErrorLog(), "Vkr210Device: Unexpected size: 8 != 8200\n");
}

// One row: the size the caller gives, the status expected for it, and the size the caller's
// variable must hold afterwards.
struct GetterSizeCase
{
    int id;
    int given;
    OniStatus expected;
    int reported;
};

class GetterSizes : public DriverMessagesTest, public ::testing::WithParamInterface<GetterSizeCase>
{
};

// A record that may sit in a larger buffer is refused in a smaller one and
// reports its own size back.
TEST_P(GetterSizes, refuse_small_buffers_and_report_the_record_size)
{
    const GetterSizeCase& c = GetParam();
    const DriverMessages stream("Vkr210PropertyDeviceRec", nullptr);
    // Passed by address, since the getter form of the check both reads and writes it. Given 2000
    // for a 1032-byte record it becomes 1032; given 1031 the call is refused and it stays 1031.
    int size = c.given;
    EXPECT_EQ(CheckDataSize(stream, VkrStreamPropertySize(c.id), &size), c.expected);
    EXPECT_EQ(size, c.reported);
}

// The rows with VALID_INDEX, RECORD_COUNT and RECORD_STATE accept larger buffers, while GAIN is
// exact: 25 bytes are refused although its 24 would fit.
INSTANTIATE_TEST_SUITE_P(Table, GetterSizes,
                         ::testing::Values(GetterSizeCase{STREAM_PROPERTY_VALID_INDEX, 1031, ONI_STATUS_BAD_PARAMETER,
                                                          1031},
                                           GetterSizeCase{STREAM_PROPERTY_VALID_INDEX, 2000, ONI_STATUS_OK, 1032},
                                           GetterSizeCase{STREAM_PROPERTY_VALID_INDEX, 1032, ONI_STATUS_OK, 1032},
                                           GetterSizeCase{STREAM_PROPERTY_RECORD_COUNT, 4, ONI_STATUS_BAD_PARAMETER, 4},
                                           GetterSizeCase{STREAM_PROPERTY_RECORD_STATE, 16, ONI_STATUS_OK, 12},
                                           GetterSizeCase{STREAM_PROPERTY_GAIN, 25, ONI_STATUS_BAD_PARAMETER, 25},
                                           GetterSizeCase{STREAM_PROPERTY_GAIN, 24, ONI_STATUS_OK, 24}));

}  // namespace
