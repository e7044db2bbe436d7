// exposure.load_info through the whole stack: which profile an algorithm
// name selects, the refusals, the channel rules of both architectures, and
// the memory that tables take.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "command_rig.h"
#include "exposure/exposure_factory.h"
#include "panel/CDialogInput.h"
#include "tessera/testing/memory_limit.h"
#include "tq/sanitizer_build.h"
#include "tq/temp_folder.h"
#include "tq/win32/regular_file.h"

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
    // Table profiles whose sheet is there but not read (larger than the
    // bound, a read that fails once the file is open), and one whose sheet
    // cannot be opened, which loads an empty table.
    const std::string over = scratch.sparse("over.tbl", tq::win32::max_source_file_bytes + 1).string();
    const std::string overProfile = scratch.write("over.ini", "[gain00]\nsheet=over.tbl\n").string();
    const std::string unreadable = "/proc/self/mem";
    const std::string unreadableProfile = scratch.write("mem.ini", "[gain00]\nsheet=" + unreadable + "\n").string();
    const std::string missingProfile = scratch.write("missing.ini", "[gain00]\nsheet=missing.tbl\n").string();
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
        {LoadInfo(0, 1, "gain00", overProfile, 1), "The table is larger than 16 MiB. (" + over + ")", -1},
        {LoadInfo(0, 1, "gain00", unreadableProfile, 1),
         "The table cannot be read: Input/output error. (" + unreadable + ")", -1},
        {LoadInfo(0, 1, "gain00", missingProfile, 1), "", 0},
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

// A profile whose gain00 and shutter00 sections read one sheet of the
// largest size read, of one-number lines: of all tables, the one that
// takes the most memory for its size. Its path.
std::string WriteOnesProfile(const tq::testing::temp_folder& folder)
{
    std::string sheet(tq::win32::max_source_file_bytes, '1');
    for (std::size_t at = 1; at < sheet.size(); at += 2) {
        sheet[at] = '\n';
    }
    folder.write("ones.tbl", sheet);
    return folder.write("ones.ini", "[gain00]\nsheet=ones.tbl\n[shutter00]\nsheet=ones.tbl\n").string();
}

// The exit code of a child: 0 when `passed`, else 1 after the reason.
int ChildResult(bool passed, const std::string& reason)
{
    if (!passed) {
        std::fprintf(stderr, "%s\n", reason.c_str());
    }
    return passed ? 0 : 1;
}

// Run in a child whose address space may grow by 64 MiB: the table of the
// sheet takes more. The load fails naming the sheet, the macro with it,
// and the profile loaded before stays.
int LoadBeyondTheMemoryLimit()
{
    const tq::testing::temp_folder folder("vkr_exposure_memory");
    const std::string ones = WriteOnesProfile(folder);
    CommandRig rig;
    double upper = 0;
    if (!rig.Run(LoadInfo(kGain, 1, "gain03", Fixture("sensor_gain.ini"), 1)) ||
        !rig.Panel().GetMaxValue(kGain, 0, 0, &upper)) {
        return ChildResult(false, "the first profile did not load");
    }
    tessera::testing::limit_memory_growth(std::size_t{64} << 20);
    const bool loaded = rig.Run(LoadInfo(kGain, 1, "gain00", ones, 1));
    const std::string lost = "The table cannot be read: Cannot allocate memory. (" + (folder / "ones.tbl").string() + ")";
    double kept = 0;
    return ChildResult(!loaded && rig.MacroError(lost) && rig.Panel().GetMaxValue(kGain, 0, 0, &kept) && kept == upper,
                       "loaded " + std::to_string(loaded) + ", message \"" + lost + "\" " +
                           (rig.MacroError(lost) ? "logged" : "not logged") + ", upper limit " + std::to_string(kept) +
                           " (was " + std::to_string(upper) + ")");
}

TEST(ExposureLoadInfoMemory, a_table_lost_for_lack_of_memory_fails_the_macro_and_keeps_the_profile_before)
{
    if (tq::testing::sanitizer_build) {
        GTEST_SKIP() << "AddressSanitizer ends the process on an allocation beyond the limit instead of throwing";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(LoadBeyondTheMemoryLimit()), ::testing::ExitedWithCode(0), "");
}

// The most memory this process has held resident, in bytes.
std::size_t PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stoull(line.substr(6)) << 10;  // given in kB
        }
    }
    return 0;
}

// Run in a child, so that its peak is its own: the sheet loaded into every
// target, index and channel stays within 1 GiB, and every place gives the
// sheet's values.
int LoadOneSheetIntoEveryPlace()
{
    const tq::testing::temp_folder folder("vkr_exposure_memory");
    const std::string ones = WriteOnesProfile(folder);
    CommandRig rig;
    std::string macro;
    for (const int target : {kGain, kShutter}) {
        for (int index = 1; index <= CDialogInput::kIndexCount; ++index) {
            macro += LoadInfo(target, index, target == kGain ? "gain00" : "shutter00", ones, 0xF);
        }
    }
    if (!rig.Run(macro)) {
        return ChildResult(false, "the macro failed");
    }
    for (const int target : {kGain, kShutter}) {
        for (int index = 0; index < CDialogInput::kIndexCount; ++index) {
            for (std::uint32_t channel = 0; channel < kVkr210Board.channelCount; ++channel) {
                double upper = 0;
                if (!rig.Panel().GetMaxValue(target, index, channel, &upper) || upper != 1.0) {
                    return ChildResult(false, "no sheet at " + std::to_string(target) + "/" + std::to_string(index) +
                                                  "/" + std::to_string(channel));
                }
            }
        }
    }
    const std::size_t peak = PeakResidentBytes();
    return ChildResult(peak > 0 && peak <= (std::size_t{1} << 30),
                       "peak resident memory " + std::to_string(peak >> 20) + " MiB");
}

TEST(ExposureLoadInfoMemory, one_sheet_in_every_place_stays_within_1_GiB)
{
    if (tq::testing::sanitizer_build) {
        GTEST_SKIP() << "a sanitizer's shadow and quarantine would be measured too, and its parsing takes minutes";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(LoadOneSheetIntoEveryPlace()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vkr_test
