/*
 * Checks how SensorControl turns gain and exposure values into sensor register writes on the
 * simulated board. Each test loads conf files into index and channel slots, then sets or reads
 * values and compares them with what the installed profile calculates, what the log holds and what
 * reached the registers. Expected numbers come mostly from the profile itself, so the limits in
 * the conf files are not repeated here.
 */
#include "lynx/SensorControl.h"

#include "lynx_board_rig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using ::testing::IsEmpty;

constexpr const char* kSensorValuesMask = "LYNXSensorControl";
constexpr std::uint16_t kGainRegister = 0x3009;  // again_addr of the gain conf

class SensorControlTest : public lynx::testing::LynxBoardTest
{
protected:
    void Load(const char* conf, int index, int channel)
    {
        // ASSERT_EQ needs a void function, and on failure it leaves only this helper, not the test
        // that called it.
        ASSERT_EQ(m_control.LoadConf(index, channel, lynx::testing::Fixture(std::string("conf/") + conf)),
                  ONI_STATUS_OK);
    }

    // What the installed profile makes of `value`.
    ExposureResult Expected(int target, int index, int channel, double value) const
    {
        ExposureResult result;
        // The slot must already hold a profile for this target, because the pointer is used
        // unchecked. EXPECT_TRUE is used since an ASSERT cannot return from a function with a
        // result.
        EXPECT_TRUE(m_control.Profile(target, index, channel)->Calculate(value, UNIT_TIME, &result));
        return result;
    }

    SensorControl m_control{m_usbModule.get()};
};

TEST_F(SensorControlTest, LimitsComeFromTheConfAndAValueWritesItsRegisters)
{
    Load("comment_first.conf", 0, 0);
    const ExposureResult expected = Expected(SensorControl::kGain, 0, 0, 6.0);
    double minimum = -1.0;
    double maximum = -1.0;
    EXPECT_EQ(m_control.GetGainMin(0, 0, &minimum), ONI_STATUS_OK);
    EXPECT_EQ(m_control.GetGainMax(0, 0, &maximum), ONI_STATUS_OK);
    EXPECT_EQ(minimum, expected.limits[UNIT_TIME].minimum);
    EXPECT_EQ(maximum, expected.limits[UNIT_TIME].maximum);
    EXPECT_LT(minimum, 6.0);
    EXPECT_GT(maximum, 6.0);

    EXPECT_EQ(m_control.SetGain(0, 0, 6.0), ONI_STATUS_OK);
    double value = 0.0;
    EXPECT_EQ(m_control.GetGain(0, 0, &value), ONI_STATUS_OK);
    // GetGain returns the value the profile could achieve, which need not be the one requested.
    EXPECT_EQ(value, expected.limits[UNIT_TIME].achieved);
    // This conf gives ten register counts per unit of gain, so 6.0 is written as 60.
    EXPECT_EQ(m_board->sensor_register(kGainRegister), 60);
    EXPECT_THAT(Messages(kSensorValuesMask), IsEmpty());
}

TEST_F(SensorControlTest, AValueOutOfRangeWritesNothing)
{
    Load("comment_first.conf", 0, 0);
    double minimum = 0.0;
    double maximum = 0.0;
    ASSERT_EQ(m_control.GetGainMin(0, 0, &minimum), ONI_STATUS_OK);
    ASSERT_EQ(m_control.GetGainMax(0, 0, &maximum), ONI_STATUS_OK);
    // NaN compares false with both limits, so a check that only looks for values below the minimum
    // or above the maximum would let it through.
    for (const double outside : {minimum - 1.0, maximum + 1.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(outside);
        MarkTraffic();
        // The log keeps growing over the loop, so each round looks only at the two messages added
        // after this count.
        const auto before = Messages(kSensorValuesMask).size();
        EXPECT_EQ(m_control.SetGain(0, 0, outside), ONI_STATUS_ERROR);
        EXPECT_THAT(I2cTraffic(), IsEmpty());
        const auto messages = Messages(kSensorValuesMask);
        ASSERT_EQ(messages.size(), before + 2);
        EXPECT_THAT(messages[before], ::testing::StartsWith("Invalid range value: "));
        EXPECT_EQ(messages[before + 1], "[SetGain] SetValue() error.");
    }
}

TEST_F(SensorControlTest, AFailedRegisterWriteRestoresTheStoredValue)
{
    Load("comment_first.conf", 0, 0);
    ASSERT_EQ(m_control.SetGain(0, 0, 3.0), ONI_STATUS_OK);
    double before = 0.0;
    ASSERT_EQ(m_control.GetGain(0, 0, &before), ONI_STATUS_OK);

    // Fails the register write of the next SetGain. The value 0x3C in the log is 60, the count for
    // 6.0, while the register must stay at 30 from the earlier 3.0.
    m_board->fail_command(0x22, 0x11, 1);
    EXPECT_EQ(m_control.SetGain(0, 0, 6.0), ONI_STATUS_ERROR);
    EXPECT_THAT(Messages(kSensorValuesMask), ::testing::ElementsAre("Register Write Error. Address = 0x3009  Value = 0x3C",
                                                        "[SetGain] SetValue() error."));
    double after = 0.0;
    EXPECT_EQ(m_control.GetGain(0, 0, &after), ONI_STATUS_OK);
    EXPECT_EQ(after, before);
    EXPECT_EQ(m_board->sensor_register(kGainRegister), 30);
}

TEST_F(SensorControlTest, TwoShutter04ConfsOnAChannelGiveTheSecondLimit)
{
    Load("shutter04.conf", 0, 2);
    const ExposureResult expected = Expected(SensorControl::kExposure, 0, 2, 0.0);
    double maximum = 0.0;
    EXPECT_EQ(m_control.GetExposureMax(0, 2, &maximum), ONI_STATUS_OK);
    EXPECT_EQ(maximum, expected.limits[UNIT_TIME].maximum);

    Load("shutter04.conf", 1, 2);
    // Index 0 is asked again although the new conf went into index 1: the limit depends on how
    // many such confs the channel holds.
    EXPECT_EQ(m_control.GetExposureMax(0, 2, &maximum), ONI_STATUS_OK);
    EXPECT_EQ(maximum, expected.limits[UNIT_TIME].nominal);
    // Without this difference the two limit checks above could not tell one conf from two.
    EXPECT_NE(expected.limits[UNIT_TIME].nominal, expected.limits[UNIT_TIME].maximum);

    // Another channel keeps its own count.
    Load("shutter04.conf", 0, 1);
    EXPECT_EQ(m_control.GetExposureMax(0, 1, &maximum), ONI_STATUS_OK);
    // The limits were calculated for channel 2, but they apply here because the same conf file is
    // loaded.
    EXPECT_EQ(maximum, expected.limits[UNIT_TIME].maximum);
}

TEST_F(SensorControlTest, ApplyMinimumSetsEveryLoadedGainAndExposure)
{
    Load("comment_first.conf", 0, 0);
    Load("comment_first.conf", 3, 2);
    Load("shutter04.conf", 1, 1);
    // Both gains are raised first, so that reaching the minimum needs a real change.
    ASSERT_EQ(m_control.SetGain(0, 0, 6.0), ONI_STATUS_OK);
    ASSERT_EQ(m_control.SetGain(3, 2, 6.0), ONI_STATUS_OK);

    m_control.ApplyMinimum();
    const struct
    {
        int target, index, channel;
    } loaded[] = {{SensorControl::kGain, 0, 0}, {SensorControl::kGain, 3, 2}, {SensorControl::kExposure, 1, 1}};
    for (const auto& at : loaded) {
        double value = -1.0;
        ASSERT_TRUE(m_control.GetValue(at.target, at.index, at.channel, &value));
        // The 0.0 only serves to obtain the limits; the result calculated for it is not used.
        EXPECT_EQ(value, Expected(at.target, at.index, at.channel, 0.0).limits[UNIT_TIME].minimum);
    }
    EXPECT_EQ(m_board->sensor_register(kGainRegister), 0);
    EXPECT_THAT(Messages(kSensorValuesMask), IsEmpty());
}

TEST_F(SensorControlTest, ClearForgetsEveryConf)
{
    Load("shutter04.conf", 0, 0);
    // After this a slot answers like one that was never loaded.
    m_control.Clear();
    double value = 0.0;
    EXPECT_EQ(m_control.GetExposure(0, 0, &value), ONI_STATUS_ERROR);
    EXPECT_EQ(Messages(kSensorValuesMask).back(), "[GetExposure] Conf not loaded. ch = 0, index = 0");
}

}  // namespace
