/*
 * Checks how SensorControl loads conf files into slots addressed by index and channel, and how it
 * answers bad arguments. The control gets a null USB module throughout, so these tests cover only
 * paths that need no board. Successful loads are checked through Profile, refusals through the
 * status and the log.
 */
#include "lynx/SensorControl.h"

#include "log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kSensorConfMask = "LYNXSensorControl";

// One conf file and its expected outcome. EXPOSURE_TYPE_NONE means that no profile may be
// installed; target then only picks the slot that is checked to be empty.
struct ConfCase
{
    const char* file;
    OniStatus status;
    int target;
    int type;
    const char* message;  // the last one logged, or null
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter,
// so a failing case is named by its file instead of a dump of the struct's bytes.
void PrintTo(const ConfCase& c, std::ostream* os)
{
    *os << c.file;
}

class ConfLoadTest : public lynx::testing::LoggedTest, public ::testing::WithParamInterface<ConfCase>
{
};

TEST_P(ConfLoadTest, InstallsTheAlgorithmTheFirstMeaningfulLineNames)
{
    const ConfCase& c = GetParam();
    SensorControl control(nullptr);
    // Index and channel differ, so storing under one order and looking up under the other would
    // miss the profile.
    EXPECT_EQ(control.LoadConf(1, 2, lynx::testing::Fixture(std::string("conf/") + c.file)), c.status);
    const ExposureSpec* profile = control.Profile(c.target, 1, 2);
    if (c.type == EXPOSURE_TYPE_NONE) {
        EXPECT_EQ(profile, nullptr);
    } else {
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->GetType(), c.type);
    }
    const auto messages = Messages(kSensorConfMask);
    if (c.message == nullptr) {
        EXPECT_THAT(messages, ::testing::IsEmpty());
    } else {
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfLoadTest,
    ::testing::Values(
        ConfCase{"comment_first.conf", ONI_STATUS_OK, SensorControl::kGain, EXPOSURE_TYPE_G03, nullptr},
        // The algorithm words match in any case.
        ConfCase{"shutter03F_upper.conf", ONI_STATUS_OK, SensorControl::kExposure, EXPOSURE_TYPE_S03F, nullptr},
        ConfCase{"shutter03f_lower.conf", ONI_STATUS_OK, SensorControl::kExposure, EXPOSURE_TYPE_S03F, nullptr},
        ConfCase{"gain_and_shutter01.conf", ONI_STATUS_OK, SensorControl::kGain, EXPOSURE_TYPE_G01, nullptr},
        ConfCase{"shutter04.conf", ONI_STATUS_OK, SensorControl::kExposure, EXPOSURE_TYPE_S04, nullptr},
        ConfCase{"unknown_algorithm.conf", ONI_STATUS_ERROR, SensorControl::kExposure, EXPOSURE_TYPE_NONE,
                 "Conf file unknown algorithm."},
        ConfCase{"comments_only.conf", ONI_STATUS_ERROR, SensorControl::kGain, EXPOSURE_TYPE_NONE,
                 "No data in Conf file."}));

struct ArgumentCase
{
    int index;
    int channel;
    OniStatus status;
    const char* message;
};

class ConfArgumentTest : public lynx::testing::LoggedTest, public ::testing::WithParamInterface<ArgumentCase>
{
};

TEST_P(ConfArgumentTest, RefusesIndexesAndChannelsAboveThreeAndMissingConfs)
{
    const ArgumentCase& c = GetParam();
    SensorControl control(nullptr);
    // Only slot 0, 0 is filled. The cases with index 1 or channel 1 are therefore in range but
    // empty, which gives ONI_STATUS_ERROR, while 4 and -1 give ONI_STATUS_BAD_PARAMETER.
    EXPECT_EQ(control.LoadConf(0, 0, lynx::testing::Fixture("conf/comment_first.conf")), ONI_STATUS_OK);
    double value = 0.0;
    EXPECT_EQ(control.GetGain(c.index, c.channel, &value), c.status);
    // Exactly one message is expected, so the successful load above must log nothing.
    EXPECT_THAT(Messages(kSensorConfMask), ::testing::ElementsAre(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ConfArgumentTest,
    ::testing::Values(
        ArgumentCase{4, 0, ONI_STATUS_BAD_PARAMETER, "[GetGain] Index argument is out of renge. index = 4"},
        ArgumentCase{0, 4, ONI_STATUS_BAD_PARAMETER, "[GetGain] Ch argument is out of renge. ch = 4"},
        ArgumentCase{-1, 0, ONI_STATUS_BAD_PARAMETER, "[GetGain] Index argument is out of renge. index = -1"},
        ArgumentCase{1, 0, ONI_STATUS_ERROR, "[GetGain] Conf not loaded. ch = 0, index = 1"},
        ArgumentCase{0, 1, ONI_STATUS_ERROR, "[GetGain] Conf not loaded. ch = 1, index = 0"}));

TEST(ConfFileTest, LoadRefusesBadArgumentsAndMissingFiles)
{
    SensorControl control(nullptr);
    EXPECT_EQ(control.LoadConf(4, 0, lynx::testing::Fixture("conf/comment_first.conf")), ONI_STATUS_BAD_PARAMETER);
    EXPECT_EQ(control.LoadConf(0, 4, lynx::testing::Fixture("conf/comment_first.conf")), ONI_STATUS_BAD_PARAMETER);
    // An unreadable file is a plain error, unlike the two argument errors above, and it must leave
    // the slot without a profile.
    EXPECT_EQ(control.LoadConf(0, 0, lynx::testing::Fixture("conf/missing.conf")), ONI_STATUS_ERROR);
    EXPECT_EQ(control.Profile(SensorControl::kGain, 0, 0), nullptr);
}

}  // namespace
