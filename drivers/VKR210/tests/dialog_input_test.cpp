// The input panel with exposure profiles installed as a macro would
// install them, against a simulated VKR210 or VKR610 board: exposure values through
// the sensor register information, sensor register requests, the channel
// and the focus macros.
#include <gtest/gtest.h>

#include <cmath>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "access_rig.h"
#include "board/CDLLCALL.h"
#include "exposure/exposure_factory.h"
#include "panel/CDialogInput.h"
#include "source_paths.h"

namespace vkr_test {
namespace {

// Targets are numbered as the panel logs them: gain is target 0 and exposure is target 1.
constexpr int kGain = 0;
constexpr int kExposure = 1;
constexpr std::uint32_t kChannel = 2;

// A panel whose board knows the sensor registers of `info` and whose gain
// index 0 and exposure index 1 hold exposure profiles for channel 2.
class DialogInputTest : public ::testing::Test, public BoardParam
{
protected:
    // The Cobalt address mode is the board's channel count.
    static std::uint32_t CobaltAddressMode() { return Config().channelCount; }
    // Channels count from 0, so the last one is the channel count less one, and the count itself
    // is the smallest channel number that must be refused.
    static int LastChannel() { return static_cast<int>(Config().channelCount) - 1; }
    static int PastLastChannel() { return static_cast<int>(Config().channelCount); }
    static std::string InvalidChannel() { return "Invalid range channel: ch=" + std::to_string(PastLastChannel()); }

    // The ASSERT macros need a void function and return from this helper alone: a failure here is
    // recorded, but the calling test carries on with its next line.
    void LoadInfo(const char* info)
    {
        ASSERT_TRUE(rig.Access().GetBoard()->CheckBoardOpen());
        ASSERT_TRUE(Translator().LoadDefinition(Fixture(info).c_str(), reg::kInformationTable, 0));
    }
    // Fills two places from the same gain table: target 0 at index 0 and target 1 at index 1, both
    // on channel 2. Other places stay empty, and the tests for missing profiles rely on that.
    void InstallSpecs()
    {
        const std::string profile = std::string(EXPOSURE_FIXTURES) + "/sensor_a_gain.tbl";
        ASSERT_TRUE(
            Panel().InstallExposureProfile(kGain, 0, kChannel, CreateExposureSpec(EXPOSURE_TYPE_G03, profile.c_str())));
        ASSERT_TRUE(Panel().InstallExposureProfile(kExposure, 1, kChannel,
                                                   CreateExposureSpec(EXPOSURE_TYPE_G03, profile.c_str())));
        // SetValue takes no address mode, so the panel must hold it beforehand. With the channel
        // count as the mode, writes for channel 2 land at 0x23 followed by the register address,
        // which is where the tests look on the simulated board.
        Panel().SetAddressMode(CobaltAddressMode());
    }
    CDialogInput& Panel() { return *rig.Access().GetDialogInput(); }
    reg::CRegisterTranslator& Translator() { return *rig.Access().GetTranslator()->m_translator; }
    // A helper that returns a value cannot use ASSERT, so a failed read is recorded by EXPECT. The
    // start value of -1 equals none of the values the tests expect to be kept.
    double ValueOf(int target, int index)
    {
        double value = -1;
        EXPECT_TRUE(Panel().GetValue(target, index, kChannel, &value));
        return value;
    }

    // GoogleTest builds a new fixture for each test and parameter, so panel, translator, log and
    // simulated board start afresh and no test depends on what another one installed.
    AccessRig rig{{}, Config()};
};

INSTANTIATE_TEST_SUITE_P(Boards, DialogInputTest, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(DialogInputTest, values_inside_the_limits_reach_the_sensor_and_others_are_refused)
{
    LoadInfo("sensor_info.def");
    InstallSpecs();
    // Starting at -1 shows that the minimum of 0.0 really comes from the call and is not a
    // leftover start value.
    double minimum = -1;
    double maximum = -1;
    ASSERT_TRUE(Panel().GetMinValue(kGain, 0, kChannel, &minimum));
    ASSERT_TRUE(Panel().GetMaxValue(kGain, 0, kChannel, &maximum));
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(maximum, 42.0);

    struct Case
    {
        int target;
        int index;
        double value;
        bool accepted;
        double kept;
    };
    // The rows build on each other: a refused row expects the value that the last accepted row of
    // the same place left. 42.1 is refused and 42.0 stays; -0.1 is refused and 0.0 stays. NaN has
    // its own rows because its comparisons with both limits are false, so a plain "below minimum
    // or above maximum" test would let it through.
    const Case cases[] = {
        {kGain, 0, 42.0, true, 42.0},  {kGain, 0, 42.1, false, 42.0},  {kGain, 0, 0.0, true, 0.0},
        {kGain, 0, -0.1, false, 0.0},  {kGain, 0, std::nan(""), false, 0.0},
        {kExposure, 1, 30.0, true, 30.0}, {kExposure, 1, std::nan(""), false, 30.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Panel().SetValue(c.target, c.index, kChannel, c.value), c.accepted) << c.value;
        EXPECT_EQ(ValueOf(c.target, c.index), c.kept) << c.value;
    }
    // The refusal names the place and both limits, but not the refused value.
    EXPECT_TRUE(rig.Logged("Invalid range value: ch=2 target=0 index=0 min=0.000000 max=42.000000"));
    // 30 dB: analogue 24 dB (0xF0) and digital 6 dB (0x3C) on channel 2's sensor.
    EXPECT_EQ(rig.Board().register_value(0x23003009, 1), 0xF0u);
    // Both registers count in steps of 0.1 dB: 0xF0 is 240 steps, or 24 dB, and 0x3C is 60 steps,
    // or 6 dB. They hold the exposure row's 30 dB because that was the last accepted write.
    EXPECT_EQ(rig.Board().register_value(0x2300300A, 1), 0x3Cu);
}

// Being inside the limits is not enough for SetValue to succeed: at least one register write has
// to work as well. Otherwise the panel returns to the value it held before, which is 0.0 for a
// profile just installed.
TEST_P(DialogInputTest, register_writes_decide_the_result)
{
    struct Case
    {
        // Null means that no sensor registers are loaded for the case.
        const char* info;
        int type;
        std::string profile;
        double value;
        bool accepted;
        double kept;
    };
    const std::string gain = std::string(EXPOSURE_FIXTURES) + "/sensor_a_gain.tbl";
    const Case cases[] = {
        // One field of five reaches the sensor: enough.
        {"partial_info.def", EXPOSURE_TYPE_G03, gain, 30.0, true, 30.0},
        // None does: the old value is back.
        {nullptr, EXPOSURE_TYPE_G03, gain, 30.0, false, 0.0},
        // An exposure profile without register fields writes nothing.
        {"sensor_info.def", EXPOSURE_TYPE_ISM, Fixture("empty.ism"), 0.0, false, 0.0},
    };
    for (const Case& c : cases) {
        // Closing, releasing and initializing again gives each case a new start. The second case
        // needs this: with the definition of the first still loaded, a field would reach the
        // sensor and the value would be accepted.
        rig.Access().GetBoard()->Close();
        rig.Access().Release();
        ASSERT_TRUE(rig.Access().Initialize(0));
        if (c.info != nullptr) {
            LoadInfo(c.info);
        }
        ASSERT_TRUE(Panel().InstallExposureProfile(kGain, 0, kChannel, CreateExposureSpec(c.type, c.profile.c_str())));
        // Set again after the restart, for the panel's earlier address mode cannot be counted on
        // once the access was released.
        Panel().SetAddressMode(CobaltAddressMode());
        EXPECT_EQ(Panel().SetValue(kGain, 0, kChannel, c.value), c.accepted) << c.type;
        EXPECT_EQ(ValueOf(kGain, 0), c.kept) << c.type;
        // Comparing the match with the negated result checks both directions: a refusal must end
        // the log with this line, and an accepted value must not.
        EXPECT_EQ(rig.Messages().back() == "Failed to write register error: ch=2 target=0 index=0", !c.accepted);
    }
}

// A profile belongs to one combination of target, index and channel. The gain profile at index 0
// of channel 2 therefore serves neither index 1 of that channel nor index 0 of channel 1.
TEST_P(DialogInputTest, places_without_a_profile_refuse_every_value)
{
    InstallSpecs();
    double value = 0;
    EXPECT_FALSE(Panel().SetValue(kGain, 1, kChannel, 1.0));
    EXPECT_FALSE(Panel().GetMinValue(kGain, 0, 1, &value));
    EXPECT_FALSE(Panel().GetValue(kExposure, 3, kChannel, &value));
    EXPECT_TRUE(rig.Logged("Failed to get register table: ch=2 target=0 index=1"));
    EXPECT_TRUE(rig.Logged("Failed to get register table: ch=1 target=0 index=0"));
    // GetValue reports a missing profile in words of its own, while SetValue and GetMinValue share
    // the register table message.
    EXPECT_TRUE(rig.Logged("Failed to get value: ch=2 target=1 index=3"));
    // A refused installation must leave the places already filled as they were, which the next
    // line checks.
    EXPECT_FALSE(Panel().InstallExposureProfile(kGain, 4, kChannel, nullptr));
    EXPECT_TRUE(Panel().HasExposureProfile(kGain, 0, kChannel));
    EXPECT_FALSE(Panel().HasExposureProfile(kGain, 0, 1));
}

TEST_P(DialogInputTest, sensor_register_requests)
{
    LoadInfo("sensor_info.def");
    struct Case
    {
        // The initializers below run in this order: rw (1 writes, 0 reads), address, length in
        // bits, lowest bit, value, address mode, channel.
        SensorRegRequest request;
        bool succeeds;
        const char* message;  // the last log line of a refusal
    };
    // Order matters: the first row writes the 0xBEEF that the two reads after it expect. The
    // refusals cover a length that matches no register, a write to a read-only register, a read of
    // a write-only one, and a channel for which the address is not defined. The last row uses
    // address mode 0 to reach the sensor by its slave address.
    const Case cases[] = {
        {{1, 0x3100, 16, 0, 0xBEEF, CobaltAddressMode(), kChannel}, true, nullptr},
        {{0, 0x3100, 16, 0, 0, CobaltAddressMode(), kChannel}, true, nullptr},
        {{0, 0x3100, 8, 0, 0, CobaltAddressMode(), kChannel}, true, nullptr},
        {{0, 0x3100, 12, 0, 0, CobaltAddressMode(), kChannel}, false, "Not found search register"},
        {{1, 0x3102, 8, 0, 1, CobaltAddressMode(), kChannel}, false, "This register is read only register."},
        {{0, 0x3103, 8, 0, 0, CobaltAddressMode(), kChannel}, false, "This register is write only register."},
        {{1, 0x3100, 8, 0, 1, CobaltAddressMode(), 1}, false, "Not found search register"},
        {{1, 0x3000, 8, 0, 0x77, 0, kChannel}, true, nullptr},
    };
    for (const Case& c : cases) {
        // A read puts its result into the request itself, so the call gets a copy and the table
        // row stays unchanged.
        SensorRegRequest request = c.request;
        EXPECT_EQ(Panel().common_SensorRegCtrl(request), c.succeeds) << std::hex << c.request.address;
        if (c.message != nullptr) {
            EXPECT_EQ(rig.Messages().back(), c.message);
        }
        // A read gives what the request names: the whole register, or the
        // one byte of it at the address.
        if (c.succeeds && c.request.rw == 0) {
            // The low byte of a 16-bit register stands at the register's own address: eight bits
            // at 0x3100 of 0xBEEF give 0xEF, and 0xBE would be at 0x3101.
            EXPECT_EQ(request.value, c.request.length == 8 ? 0xEFu : 0xBEEFu) << c.request.length;
        }
    }
    // Channel 2 of a Cobalt board in 0x23, a 16-bit address of the sensor slave 0x20 otherwise.
    EXPECT_EQ(rig.Board().register_value(0x23003100, 2), 0xBEEFu);
    // With address mode 0 the slave sits directly above the 16-bit address: 0x20 shifted left by
    // 16, plus 0x3000, is 0x00203000.
    EXPECT_EQ(rig.Board().register_value(0x00203000, 1), 0x77u);
    // The arguments are address, lowest bit, length, value and channel. No address mode is passed,
    // as the panel's own setting applies.
    EXPECT_TRUE(Panel().WriteSensorField(0x3000, 0, 8, 0x78, kChannel));
    EXPECT_FALSE(Panel().WriteSensorField(0x3102, 0, 8, 1, kChannel));
    // WriteSensorField adds a line of its own after the reason that common_SensorRegCtrl logs, so
    // the last message here differs from the one in the table for the same register.
    EXPECT_EQ(rig.Messages().back(),
              "Failed to common_SensorRegCtrl: rw=0x1, address=0x3102, length=0x8, lsb=0x0, value=0x1");
}

TEST_P(DialogInputTest, a_read_request_gives_what_the_sensor_holds)
{
    LoadInfo("sensor_info.def");
    SensorRegRequest write{1, 0x3100, 16, 0, 0xBEEF, CobaltAddressMode(), kChannel};
    ASSERT_TRUE(Panel().common_SensorRegCtrl(write));
    // The register is changed on the board, past the panel. A read answered from the value written
    // before would give 0xBEEF and fail the test.
    rig.Board().set_register_value(0x23003100, 0xCAFE, 2);
    SensorRegRequest read{0, 0x3100, 16, 0, 0, CobaltAddressMode(), kChannel};
    ASSERT_TRUE(Panel().common_SensorRegCtrl(read));
    EXPECT_EQ(read.value, 0xCAFEu);
}

// A request for one byte of a wider register writes that byte alone; a value
// wider than the byte is refused and writes nothing. A byte read reads that
// byte alone.
TEST_P(DialogInputTest, a_write_of_one_byte_of_a_wider_register_keeps_its_other_byte)
{
    LoadInfo("sensor_info.def");
    Panel().SetAddressMode(CobaltAddressMode());
    rig.Board().set_register_value(0x23003100, 0xBEEF, 2);
    struct Case
    {
        std::uint32_t address;
        std::uint32_t value;
        bool accepted;
        std::uint64_t held;
    };
    // The rows continue from 0xBEEF. Writing 0x12 at 0x3101 replaces the high byte and gives
    // 0x12EF; 0x34 at 0x3100 replaces the low byte and gives 0x1234. The value 0x100 needs nine
    // bits, so the last row is refused and 0x1234 stays.
    const Case cases[] = {{0x3101, 0x12, true, 0x12EF}, {0x3100, 0x34, true, 0x1234}, {0x3101, 0x100, false, 0x1234}};
    for (const Case& c : cases) {
        EXPECT_EQ(Panel().WriteSensorField(c.address, 0, 8, c.value, kChannel), c.accepted) << std::hex << c.address;
        EXPECT_EQ(rig.Board().register_value(0x23003100, 2), c.held) << std::hex << c.address;
    }
    EXPECT_TRUE(rig.Logged("common_SensorRegCtrl error: HW Access Error(Write)."));
    for (const auto& [address, held] : {std::pair{0x3101u, 0x12u}, std::pair{0x3100u, 0x34u}}) {
        SensorRegRequest read{0, address, 8, 0, 0, CobaltAddressMode(), kChannel};
        ASSERT_TRUE(Panel().common_SensorRegCtrl(read)) << std::hex << address;
        EXPECT_EQ(read.value, held) << std::hex << address;
    }
}

// Needs simulated board options of its own, so it builds a separate rig instead of using the
// parameterized fixture. The panel's address mode is left alone, and the write must still arrive
// behind slave 0x20.
TEST(DialogInput, garnet_addresses_take_the_sensor_slave)
{
    sim::vkr_board_options garnet;
    garnet.garnet = true;
    AccessRig other(garnet);
    ASSERT_TRUE(other.Access().GetBoard()->CheckBoardOpen());
    ASSERT_TRUE(other.Access().GetBoard()->IsGarnet());
    auto& translator = *other.Access().GetTranslator()->m_translator;
    ASSERT_TRUE(translator.LoadDefinition(Fixture("sensor_info.def").c_str(), reg::kInformationTable, 0));
    EXPECT_TRUE(other.Access().GetDialogInput()->WriteSensorField(0x3000, 0, 8, 0x42, kChannel));
    EXPECT_EQ(other.Board().register_value(0x00203000, 1), 0x42u);
}

TEST_P(DialogInputTest, channels_and_variables)
{
    EXPECT_TRUE(Panel().SetChannel(LastChannel()));
    // A refused channel leaves the selection alone: the panel still reports the last valid one
    // afterwards.
    EXPECT_FALSE(Panel().SetChannel(PastLastChannel()));
    EXPECT_EQ(Panel().GetChannel(), static_cast<std::uint32_t>(LastChannel()));
    EXPECT_EQ(rig.Messages().back(), InvalidChannel());

    int value = 0;
    // Reading a name that was not set fails. Setting it twice keeps the later value, and clearing
    // makes the name unknown again.
    EXPECT_FALSE(Panel().GetIntVariable("record_count", &value));
    EXPECT_TRUE(Panel().SetIntVariable("record_count", 7));
    EXPECT_TRUE(Panel().SetIntVariable("record_count", 9));
    EXPECT_TRUE(Panel().GetIntVariable("record_count", &value));
    EXPECT_EQ(value, 9);
    Panel().ClearIntVariables();
    EXPECT_FALSE(Panel().GetIntVariable("record_count", &value));
}

TEST_P(DialogInputTest, focus_control_runs_and_their_failures)
{
    const std::string ok = (rig.CommonFolder() / "focus.ism").string();
    const std::string failing = (rig.CommonFolder() / "focus_abort.ism").string();
    rig.InstallCommon("empty.ism", "focus.ism");
    rig.InstallCommon("abort.ism", "focus_abort.ism");
    // The position 40 is a marker: it must survive all the runs below, whether they succeed, fail
    // or find no macro.
    ASSERT_TRUE(Panel().SetCurrentFocusPosition(1, 40));

    struct Case
    {
        std::string path;  // assigned to channel 1 (empty: none)
        bool succeeds;
        const char* errorStart;
    };
    // The row without a file has to come first, since an assigned macro stays on channel 1 for the
    // rows after it.
    const Case cases[] = {
        {"", false, "Focus control file is not assigned."},
        {ok, true, ""},
        {failing, false, ""},
    };
    for (const Case& c : cases) {
        if (!c.path.empty()) {
            ASSERT_TRUE(Panel().SetFocusMacro(c.path.c_str(), 1));
        }
        CString error;
        EXPECT_EQ(Panel().RunFocusControl(5, 123, 1, error), c.succeeds) << c.path;
        // rfind with position 0 tests whether the text starts with errorStart. An empty errorStart
        // matches any text, so the wording of the failing macro is checked after the loop.
        EXPECT_EQ(error.str().rfind(c.errorStart, 0), 0u) << error.GetString();
        std::uint32_t position = 0;
        ASSERT_TRUE(Panel().GetCurrentFocusPosition(1, &position));
        EXPECT_EQ(position, 40u) << c.path;
        // Channel, button kind and move position are taken over before the outcome is known, so
        // they hold the arguments of the run even when it fails.
        EXPECT_EQ(Panel().GetChannel(), 1u);
        EXPECT_EQ(Panel().GetFocusButtonKind(), 5u);
        EXPECT_EQ(Panel().GetFocusMovePosition(), 123u);
    }
    CString error;
    // Channel 1 still has the failing macro from the last row, so this run gives the macro's own
    // error text, ending in a newline.
    EXPECT_FALSE(Panel().RunFocusControl(5, 1, 1, error));
    EXPECT_NE(error.str().find("refused by the board"), std::string::npos);
    EXPECT_EQ(error.str().back(), '\n');
}

TEST_P(DialogInputTest, a_focus_run_outside_the_channels_keeps_every_channel)
{
    rig.InstallCommon("abort.ism", "focus.ism");
    // There are more macro places than channels, so a macro can be assigned one past the last
    // channel. The run then gets beyond the missing macro check and shows what the bad channel
    // does.
    ASSERT_TRUE(Panel().SetFocusMacro((rig.CommonFolder() / "focus.ism").string().c_str(), PastLastChannel()));
    for (std::uint32_t channel = 0; channel < Config().channelCount; ++channel) {
        // Each channel gets a different position, so a run that wrote to a wrong channel or copied
        // one to another would be noticed.
        ASSERT_TRUE(Panel().SetCurrentFocusPosition(channel, 10 + channel));
    }
    ASSERT_TRUE(Panel().SetChannel(2));
    CString error;
    EXPECT_FALSE(Panel().RunFocusControl(5, 1, PastLastChannel(), error));
    EXPECT_TRUE(rig.Logged(InvalidChannel()));
    // The macro runs although the channel was refused: its error is what the caller receives,
    // while the channel refusal goes to the log. The selected channel stays 2.
    EXPECT_NE(error.str().find("refused by the board"), std::string::npos);
    EXPECT_EQ(Panel().GetChannel(), 2u);
    for (std::uint32_t channel = 0; channel < Config().channelCount; ++channel) {
        std::uint32_t position = 0;
        ASSERT_TRUE(Panel().GetCurrentFocusPosition(channel, &position));
        EXPECT_EQ(position, 10 + channel);
    }
    // Places count from 0, so this number is the first one past the end.
    EXPECT_FALSE(Panel().SetFocusMacro("x.ism", CDialogInput::kFocusMacroPlaces));
}

TEST_P(DialogInputTest, focus_moves_store_the_range_and_positions_outside_it_are_refused)
{
    rig.InstallCommon("empty.ism", "focus.ism");
    RegisterAccess& access = rig.Access();
    struct Check
    {
        int argument;  // a channel, then a position
        int status;
    };
    // Nothing assigned: 5; out of range: 4.
    for (const Check& c : {Check{1, 5}, Check{PastLastChannel(), 4}, Check{-1, 4}}) {
        EXPECT_EQ(access.CheckFocusFile(c.argument), c.status) << c.argument;
        EXPECT_EQ(access.MoveFocusToMaximum(c.argument), c.status) << c.argument;
    }
    EXPECT_TRUE(rig.Logged("Focus control file is not assigned: ch=1"));
    ASSERT_TRUE(Panel().SetFocusMacro((rig.CommonFolder() / "focus.ism").string().c_str(), 1));
    // A position can be checked only against a stored range. Until both ends have been stored by a
    // move, the request fails with status 1, not with the range status 4.
    EXPECT_EQ(access.SetFocusPosition(1, 10), 1);
    EXPECT_TRUE(rig.Logged("Failed to get Max focus position [ch:1]"));

    // The macro leaves the lens where the test put it: that end is stored.
    ASSERT_TRUE(Panel().SetCurrentFocusPosition(1, 900));
    EXPECT_EQ(access.MoveFocusToMaximum(1), 0);
    ASSERT_TRUE(Panel().SetCurrentFocusPosition(1, 100));
    EXPECT_EQ(access.MoveFocusToMinimum(1), 0);
    // A move to an end passes a special value as the move position in place of a real one.
    EXPECT_EQ(Panel().GetFocusMovePosition(), CDialogInput::kFocusToMinimum);
    int end = 0;
    ASSERT_TRUE(Panel().GetFocusMaxPosition(1, &end));
    EXPECT_EQ(end, 900);
    ASSERT_TRUE(Panel().GetFocusMinPosition(1, &end));
    EXPECT_EQ(end, 100);

    // Both ends belong to the range. The accepted positions come before the refused ones, so the
    // check of the move position after the loop shows that 99 and 901 did not replace 900.
    for (const Check& c : {Check{100, 0}, Check{900, 0}, Check{99, 4}, Check{901, 4}}) {
        EXPECT_EQ(access.SetFocusPosition(1, c.argument), c.status) << c.argument;
    }
    EXPECT_TRUE(rig.Logged("Invalid range focus value: ch=1 min=100 max=900"));
    EXPECT_EQ(Panel().GetFocusMovePosition(), 900u);

    // A failing macro: both lines, status 1.
    rig.InstallCommon("abort.ism", "focus.ism");
    EXPECT_EQ(access.SetFocusPosition(1, 500), 1);
    // The panel logs its line first and the access layer adds the final one, so the last line
    // under the panel's mask differs from the last line overall.
    const auto failed = rig.Log().MessagesOf(Config().logMasks.dialogInput);
    EXPECT_EQ(failed.back().rfind("Failed to Focus control: ch=1 ", 0), 0u);
    EXPECT_EQ(rig.Messages().back().rfind("Failed to set Focus: ch=1 ", 0), 0u);
}

TEST_P(DialogInputTest, gain_and_exposure_checks)
{
    InstallSpecs();
    RegisterAccess& access = rig.Access();
    struct Case
    {
        bool gain;
        int index;
        int channel;
        int status;
        std::string message;  // empty: none
    };
    // Status 0 means ready, 4 an index or channel out of range, and 5 a valid place without a
    // profile. Gain and exposure mirror InstallSpecs: index 0 is filled for gain and index 1 for
    // exposure, so the same index gives opposite results.
    const Case cases[] = {
        {true, 0, 2, 0, ""},
        {true, 4, 2, 4, "Invalid range index: index=4"},
        {true, -1, 2, 4, "Invalid range index: index=-1"},
        {true, 0, PastLastChannel(), 4, InvalidChannel()},
        {true, 1, 2, 5, "Not loaded conf file: ch=2 index=1"},
        {false, 1, 2, 0, ""},
        {false, 0, 2, 5, "Not loaded conf file: ch=2 index=0"},
    };
    for (const Case& c : cases) {
        const int status = c.gain ? access.CheckGain(c.index, c.channel) : access.CheckExposure(c.index, c.channel);
        EXPECT_EQ(status, c.status) << c.index << " " << c.channel;
        if (!c.message.empty()) {
            EXPECT_EQ(rig.Messages().back(), c.message);
        }
    }
}

}  // namespace
}  // namespace vkr_test
