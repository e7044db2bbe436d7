// exposure.load_info through the whole stack: which profile an algorithm
// name selects, the refusals, and the channel rules of both architectures.
#include <gtest/gtest.h>

#include "command_rig.h"
#include "exposure/exposure_factory.h"
#include "panel/CDialogInput.h"
#include "tq/temp_folder.h"

namespace vkr_test {
namespace {

constexpr int kGain = 0;
constexpr int kShutter = 1;

std::string LoadInfo(int target, int index, const std::string& algorithm, const std::string& file, int mask)
{
    return "exposure.load_info(" + std::to_string(target) + ", " + std::to_string(index) + ", \"" + algorithm +
           "\", \"" + file + "\", " + std::to_string(mask) + ")\n";
}

// The upper limit a profile of `type` read from `file` gives at value 0,
// as the panel computes it for a freshly loaded channel.
double UpperLimit(int type, const std::string& file)
{
    ExposureResult result;
    EXPECT_TRUE(CreateExposureSpec(type, file.c_str())->Calculate(0.0, UNIT_TIME, &result));
    return result.limits[UNIT_TIME].maximum;
}

using ExposureLoadInfo = OnEachBoard;

INSTANTIATE_TEST_SUITE_P(Boards, ExposureLoadInfo, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(ExposureLoadInfo, algorithm_names_select_the_profile)
{
    CommandRig rig({}, Config());
    const std::string gain = Fixture("sensor_gain.ini");
    const std::string shutter = Fixture("sensor_shutter.ini");
    // The fixture's two shutters must be told apart by their limits.
    ASSERT_NE(UpperLimit(EXPOSURE_TYPE_S03, shutter), UpperLimit(EXPOSURE_TYPE_S03F, shutter));
    struct Case
    {
        const char* algorithm;
        int target;
        int type;  // EXPOSURE_TYPE_NONE: refused
    };
    const Case cases[] = {
        {"Gain03", kGain, EXPOSURE_TYPE_G03},          {"GAIN_03", kGain, EXPOSURE_TYPE_G03},
        {"shutter03f", kShutter, EXPOSURE_TYPE_S03F},  {"shutter03", kShutter, EXPOSURE_TYPE_S03},
        {"gain", kGain, EXPOSURE_TYPE_NONE},           {"exposure", kShutter, EXPOSURE_TYPE_NONE},
        {"shut10", kShutter, EXPOSURE_TYPE_NONE},
    };
    for (const Case& c : cases) {
        const std::string& file = c.target == kGain ? gain : shutter;
        rig.Panel().ClearAll();
        const bool accepted = c.type != EXPOSURE_TYPE_NONE;
        EXPECT_EQ(rig.Run(LoadInfo(c.target, 1, c.algorithm, file, 1)), accepted) << c.algorithm;
        EXPECT_EQ(rig.MacroError("Unknown algorithm."), !accepted) << c.algorithm;
        EXPECT_EQ(rig.Panel().HasExposureProfile(c.target, 0, 0), accepted) << c.algorithm;
        double upper = 0;
        if (accepted) {
            EXPECT_TRUE(rig.Panel().GetMaxValue(c.target, 0, 0, &upper)) << c.algorithm;
            EXPECT_EQ(upper, UpperLimit(c.type, file)) << c.algorithm;
        }
    }
}

TEST_P(ExposureLoadInfo, cobalt_refusals_and_channel_masks)
{
    CommandRig rig({}, Config());
    const int pastLastChannel = 1 << Config().channelCount;
    const std::string gain = Fixture("sensor_gain.ini");
    const std::string folder = rig.rig.CommonFolder().string();
    // Past 4 GiB: refused from its size, unread.
    const tq::testing::temp_folder scratch("vkr_exposure");
    const std::string huge = scratch.sparse("huge.ini", tq::testing::past_4_gib).string();
    struct Case
    {
        std::string call;
        std::string error;  // empty: accepted
        int loadedChannel;  // -1: none
    };
    const Case cases[] = {
        {LoadInfo(2, 1, "gain03", gain, 1), "Bad arguments target.", -1},
        {LoadInfo(0, 0, "gain03", gain, 1), "Bad arguments index.", -1},
        {LoadInfo(0, 5, "gain03", gain, 1), "Bad arguments index.", -1},
        {LoadInfo(0, 1, "gain03", folder, 1), "The file is not a valid file. (" + folder + ")", -1},
        {LoadInfo(0, 1, "gain03", huge, 1), "The file is not a valid file. (" + huge + ")", -1},
        // Cobalt takes the mask bit by bit: nothing for 0 or channels beyond the board.
        {LoadInfo(0, 1, "gain03", gain, 0), "", -1},
        {LoadInfo(0, 1, "gain03", gain, pastLastChannel), "", -1},
        {LoadInfo(0, 1, "gain03", gain, 4), "", 2},
    };
    for (const Case& c : cases) {
        rig.Panel().ClearAll();
        EXPECT_EQ(rig.Run(c.call), c.error.empty()) << c.call;
        if (!c.error.empty()) {
            EXPECT_TRUE(rig.MacroError(c.error)) << c.call;
        }
        for (std::uint32_t channel = 0; channel < Config().channelCount; ++channel) {
            EXPECT_EQ(rig.Panel().HasExposureProfile(kGain, 0, channel), static_cast<int>(channel) == c.loadedChannel)
                << c.call << channel;
        }
        // Every load that reaches the board's architecture sets its address
        // mode, the Cobalt one of its channel count.
        EXPECT_EQ(rig.Panel().GetAddressMode(), Config().channelCount) << c.call;
    }
}

TEST(GarnetExposureLoadInfo, garnet_takes_the_mask_as_the_channel)
{
    sim::vkr_board_options garnet;
    garnet.garnet = true;
    CommandRig rig(garnet);
    const std::string gain = Fixture("sensor_gain.ini");
    EXPECT_FALSE(rig.Run(LoadInfo(kGain, 1, "gain03", gain, 4)));
    EXPECT_TRUE(rig.MacroError("Bad arguments selCH."));
    EXPECT_TRUE(rig.Run(LoadInfo(kGain, 1, "gain03", gain, 3)));
    EXPECT_TRUE(rig.Panel().HasExposureProfile(kGain, 0, 3));
    EXPECT_FALSE(rig.Panel().HasExposureProfile(kGain, 0, 0));
    EXPECT_EQ(rig.Panel().GetAddressMode(), CDialogInput::kAddressModeNone);
}

TEST_P(ExposureLoadInfo, loaded_profiles_write_the_sensor_registers_of_their_channel)
{
    CommandRig rig({}, Config());
    ASSERT_TRUE(rig.Run("system.load_multi_info(\"" + Fixture("sensor_exposure_info.def") +
                        "\", 4, 1, \"sensor\", 0)\n" + LoadInfo(kGain, 1, "gain03", Fixture("sensor_gain.ini"), 4)));
    rig.ClearJournal();
    // 30 dB: analogue 24 dB (240 steps) and digital 6 dB (60 steps) on channel 2's sensor.
    EXPECT_TRUE(rig.Panel().SetValue(kGain, 0, 2, 30.0));
    EXPECT_EQ(rig.rig.Board().register_value(0x23003009, 1), 0xF0u);
    EXPECT_EQ(rig.rig.Board().register_value(0x2300300A, 1), 0x3Cu);
    EXPECT_FALSE(rig.Journal().empty());
}

// The shutter's frame length is one 16-bit register over two byte
// addresses; the profile gives it as its high and its low byte, and each
// byte reaches its own address, so the sensor holds the whole length.
TEST_P(ExposureLoadInfo, a_shutter_writes_each_byte_of_a_two_address_register_at_its_address)
{
    CommandRig rig({}, Config());
    ASSERT_TRUE(rig.Run("system.load_multi_info(\"" + Fixture("sensor_exposure_info.def") +
                        "\", 1, 1, \"sensor\", 0)\n" +
                        LoadInfo(kShutter, 1, "shutter03", Fixture("sensor_shutter.ini"), 1)));
    double shortest = 0;
    ASSERT_TRUE(rig.Panel().GetMinValue(kShutter, 0, 0, &shortest));
    rig.ClearJournal();
    // As an icf load sets the profile's default: the shortest shutter, a frame of 1125 (0x465) lines.
    EXPECT_TRUE(rig.Panel().SetValue(kShutter, 0, 0, shortest));
    EXPECT_EQ(rig.Journal(),
              (std::vector<std::string>{
                  BoardLine(Config(), "write", "21003019 04"), BoardLine(Config(), "write", "21003018 65"),
                  BoardLine(Config(), "write", "21003021 04"), BoardLine(Config(), "write", "21003020 64")}));
    EXPECT_EQ(rig.rig.Board().register_value(0x21003018, 2), 0x465u);
    EXPECT_EQ(rig.rig.Board().register_value(0x21003020, 2), 0x464u);
}

}  // namespace
}  // namespace vkr_test
