/*
 * Checks how gain and exposure values travel from a loaded profile to the sensor's registers. A
 * macro run loads the profile, the register tables then say which fields exist, and SetGainValue
 * writes the registers that belong to the value. The tests compare three things: the returned
 * status, the value read back and the simulated registers. Both the profile and the register
 * information must be in place before a set can succeed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "access_fixture.h"
#include "kite1usb/SensorRegInfoTable.h"
#include "source_paths.h"

namespace {

constexpr const char* kMask = "KiteBoardAccess";
// Rows 0, 6, 12, 18 and 24 dB; registers 0x3014, 0x3015 and bits 0..3 of 0x3016.
const std::string kGainProfile = std::string(EXPOSURE_FIXTURES) + "/sensor_a_gain.tbl";

class ExposureTest : public AccessTest
{
protected:
    // A macro run that loads the gain profile at index 0, channel 0, and the
    // register information its registers need.
    void LoadGain(const std::string& profile = kGainProfile)
    {
        // The profile path goes into the macro text as a quoted argument, and the run must succeed
        // before the registers are defined.
        ASSERT_TRUE(access.RunMacro(Write("gain.mac", "exposure.load_info(0, 1, \"gain00\", \"" + profile + "\")"),
                                    false));
        DefineGainRegisters();
    }

    // What a register information file gives both sensor tables.
    void DefineGainRegisters()
    {
        // The sensor's slave has to be in I2C mode first, since addresses such as 0x3014 do not
        // fit the 8-bit form.
        UseSensorI2C();
        const struct
        {
            std::uint16_t address;
            const char* name;
            std::uint8_t length;
        } fields[] = {{0x3014, "ANALOGUE", 8}, {0x3015, "DIGITAL_H", 8}, {0x3016, "DIGITAL_L", 4}};
        // Both tables get the same address, start bit 0 and length. The last field covers only
        // bits 0 to 3 of 0x3016.
        for (const auto& field : fields) {
            access.GetInfoTable()->AddField(field.address, field.name, 0, static_cast<std::int8_t>(field.length), 2, 0,
                                            "", 0);
            access.GetDataTable()->AddRegister(field.address, 0, field.length);
        }
    }

    double Gain()
    {
        // The start value lies below the profile's lowest gain of 0, so a call that stores nothing
        // cannot pass for a real reading.
        double value = -1.0;
        EXPECT_EQ(access.GetGainValue(0, 0, &value), ONI_STATUS_OK);
        return value;
    }

    bool Logged(const std::string& text) const
    {
        const auto messages = Messages(kMask);
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
};

TEST_F(ExposureTest, NothingLoadedYet)
{
    double value = 0.0;
    EXPECT_EQ(access.SetGainValue(0, 0, 6.0), ONI_STATUS_ERROR);
    EXPECT_EQ(access.GetExposureValue(0, 0, &value), ONI_STATUS_ERROR);
    EXPECT_TRUE(Logged("No loaded conf file"));
    // The null pointer is reported as a bad parameter even with nothing loaded, while a valid
    // pointer gives ONI_STATUS_ERROR.
    EXPECT_EQ(access.GetGainMax(0, 0, nullptr), ONI_STATUS_BAD_PARAMETER);
}

TEST_F(ExposureTest, IndexWithoutProfileIsNotLoaded)
{
    LoadGain();
    EXPECT_EQ(access.SetGainValue(1, 0, 6.0), ONI_STATUS_ERROR);
    // A gain profile does not serve exposure, even at the same index and channel.
    EXPECT_EQ(access.SetExposureValue(0, 0, 6.0), ONI_STATUS_ERROR);
    EXPECT_TRUE(Logged("No loaded conf file for gain: ch=[0] idx=[1]"));
    EXPECT_TRUE(Logged("No loaded conf file for exposure: ch=[0] idx=[0]"));
}

TEST_F(ExposureTest, LimitsAndTheRegistersOfAValue)
{
    LoadGain();
    double lower = -1.0, upper = -1.0;
    ASSERT_EQ(access.GetGainMin(0, 0, &lower), ONI_STATUS_OK);
    ASSERT_EQ(access.GetGainMax(0, 0, &upper), ONI_STATUS_OK);
    EXPECT_EQ(lower, 0.0);
    EXPECT_EQ(upper, 24.0);
    EXPECT_EQ(access.GetGainMax(0, 0, nullptr), ONI_STATUS_BAD_PARAMETER);

    EXPECT_EQ(access.SetGainValue(0, 0, 24.0), ONI_STATUS_OK);
    // The top of the range, 24 dB, puts 0x70 and 0x02 in the first two registers; the lower limit
    // of 0 dB brings 0x3014 back to 0x00.
    EXPECT_EQ(board->sensor_register(0x3014), 0x70);
    EXPECT_EQ(board->sensor_register(0x3015), 0x02);
    EXPECT_EQ(access.SetGainValue(0, 0, lower), ONI_STATUS_OK);
    EXPECT_EQ(Gain(), lower);
    EXPECT_EQ(board->sensor_register(0x3014), 0x00);
}

TEST_F(ExposureTest, ValueOutsideTheBoundsKeepsTheOldValue)
{
    LoadGain();
    ASSERT_EQ(access.SetGainValue(0, 0, 6.0), ONI_STATUS_OK);
    // NaN is in the list because each ordered comparison with it is false, so a test for "below
    // minimum or above maximum" alone would let it through.
    for (const double outside : {-0.1, 24.1, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(access.SetGainValue(0, 0, outside), ONI_STATUS_BAD_PARAMETER);
        EXPECT_EQ(Gain(), 6.0);
        // 0x40 is what 6 dB wrote, so a refused value must not have reached the sensor either.
        EXPECT_EQ(board->sensor_register(0x3014), 0x40);
    }
}

// The other registers are still written, and the stored value goes back.
TEST_F(ExposureTest, FailedRegisterWriteRestoresTheValue)
{
    LoadGain();
    ASSERT_EQ(access.SetGainValue(0, 0, 6.0), ONI_STATUS_OK);
    // Only 0x3014 fails from here on. The 0x02 expected in 0x3015 is the 24 dB setting, which
    // shows that the write went on past the failure although the stored gain returned to 6.
    board->fail_i2c(sim::kite_sensor_slave, 0x3014);
    EXPECT_EQ(access.SetGainValue(0, 0, 24.0), ONI_STATUS_ERROR);
    EXPECT_EQ(Gain(), 6.0);
    EXPECT_EQ(board->sensor_register(0x3015), 0x02);
    EXPECT_TRUE(Logged("Failed to WriteSensorRegister for gain:  ch=[0] idx=[0]"));
}

TEST_F(ExposureTest, NoEnabledRegisterIsAFailure)
{
    // This profile names a value sheet but no registers, so a gain can be looked up while there is
    // nothing to write.
    const std::string profile =
        Write("no_registers.tbl", "[gain00]\nsheet=" + std::string(EXPOSURE_FIXTURES) + "/gain_table.tbl");
    LoadGain(profile);
    ASSERT_EQ(access.GetGainValue(0, 0, nullptr), ONI_STATUS_BAD_PARAMETER);
    // The starting gain is read rather than assumed, as the test only needs it to stay unchanged.
    const double before = Gain();
    EXPECT_EQ(access.SetGainValue(0, 0, 12.0), ONI_STATUS_ERROR);
    EXPECT_EQ(Gain(), before);
    EXPECT_TRUE(Logged("Failed to WriteSensorRegister for gain:  ch=[0] idx=[0]"));
}

TEST_F(ExposureTest, RegisterInformationIsNeeded)
{
    EXPECT_FALSE(access.WriteSensorRegister(0x3014, 0, 8, 1));
    EXPECT_TRUE(Logged("Don't loading register information"));
    DefineGainRegisters();
    // The field at 0x3016 was defined with start bit 0 and length 4, so asking for start bit 4
    // finds no match although address and length agree.
    EXPECT_FALSE(access.WriteSensorRegister(0x3016, 4, 4, 1));
    EXPECT_TRUE(Logged("Can't find register information. Address, length or LSB is invalid"));
    EXPECT_TRUE(access.WriteSensorRegister(0x3016, 0, 4, 0x0F));
    // The mask limits the check to the four bits the field owns.
    EXPECT_EQ(board->sensor_register(0x3016) & 0x0F, 0x0F);
}

// After an icf load the device sets every loaded value to its lower limit.
TEST_F(ExposureTest, IcfLoadThenLowerLimits)
{
    // Two lines load the same profile for two places, so the reset can be checked at index 0,
    // channel 0 and at index 1, channel 1.
    const std::string icf =
        Write("sensor.icf", "exposure.load_info(0, 1, \"gain00\", \"" + kGainProfile + "\")\n" +
                                "exposure.load_info(0, 2, \"gain00\", \"" + kGainProfile + "\", 0x2)");
    ASSERT_TRUE(access.OpenBoard(icf));
    DefineGainRegisters();
    // Both values are moved off their lower limit first; otherwise the zeros after the reset would
    // prove nothing.
    ASSERT_EQ(access.SetGainValue(0, 0, 18.0), ONI_STATUS_OK);
    ASSERT_EQ(access.SetGainValue(1, 1, 12.0), ONI_STATUS_OK);

    access.ResetExposureToMinimum();
    double value = -1.0;
    EXPECT_EQ(Gain(), 0.0);
    EXPECT_EQ(access.GetGainValue(1, 1, &value), ONI_STATUS_OK);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(board->sensor_register(0x3014), 0x00);
    access.CloseBoard();
    EXPECT_EQ(access.GetKestrel(), nullptr);
}

}  // namespace
