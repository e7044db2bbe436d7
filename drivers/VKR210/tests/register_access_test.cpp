// The register access against simulated VKR210 and VKR610 boards through the client
// library and the driver host: channel addresses from the HiAddress
// settings, the HiAddress macro and its defaults, the dump lines of direct
// writes and macro runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "access_rig.h"
#include "config/Vkr210Board.h"
#include "config/Vkr610Board.h"
#include "panel/CDialogInput.h"
#include "tq/usb/sim_bus.h"
#include "vocabulary/capture_records.h"

namespace vkr_test {
namespace {

// Sixteen bits wide, so the channel byte can sit above it without touching it: 0x21 << 24 | 0x1234
// is 0x21001234.
constexpr std::uint32_t kApb = 0x1234;

// Builds a one-byte write of 0x5A at kApb. Tests that transfer the record on both boards take it
// through WriteOn, which replaces slave 16.
RegisterWriteParam WriteTo(std::uint32_t channel)
{
    // Static because the record holds the byte's address and is used after this function has
    // returned.
    static const std::uint8_t byte = 0x5A;
    return RegisterWriteParam{16, kApb, &byte, 1, channel};
}

// The read counterpart of WriteTo, with the same slave, address and length, so both records of a
// channel must form the same address.
RegisterReadParam ReadFrom(std::uint32_t channel)
{
    RegisterReadParam record{};
    record.slaveAddr = 16;
    record.apbAddr = kApb;
    record.num = 1;
    record.channel = channel;
    return record;
}

// The I2C writes the board got since `sequence`, as (slave, address, bytes).
struct I2cWrite
{
    std::uint16_t slave;
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    bool operator==(const I2cWrite&) const = default;
};

// Takes the journal's entries after the given sequence and drops reads, other kinds of entry and
// other devices. The journal's order is kept, so a caller can check which write came first. Take
// the sequence after the setup and just before the calls under test, or setup writes are counted
// too.
std::vector<I2cWrite> WritesSince(std::uint64_t sequence, const std::string& path)
{
    std::vector<I2cWrite> writes;
    for (const auto& entry : tq::usb::sim_bus::instance().journal().entries_after(sequence)) {
        if (entry.kind == tq::usb::journal_kind::i2c && entry.device == path && !entry.i2c_read) {
            writes.push_back({entry.slave, entry.address, entry.data});
        }
    }
    return writes;
}

// Puts the HiAddress variables straight into the panel, for tests whose installed macro does not
// set them itself. Channel 0 gets a 16-bit window, 0x3100, and channel 1 an 8-bit one, 0x3200. The
// enable mask and the flexible flag are what the cases vary.
void SetFlexibleVariables(CDialogInput& panel, int enableMask, int flexEnable)
{
    panel.SetIntVariable("sensor_enable_ch", enableMask);
    panel.SetIntVariable("hiaddress_ch0", 0x3100);
    panel.SetIntVariable("hiaddress_ch0_len", 16);
    panel.SetIntVariable("hiaddress_ch1", 0x3200);
    panel.SetIntVariable("hiaddress_ch1_len", 8);
    panel.SetIntVariable("flex_enable", flexEnable);
    panel.SetIntVariable("hiaddress_flex", 0x2800);
    panel.SetIntVariable("hiaddress_flex_len", 16);
}

// Both boards, over their own board slave and channel count.
class RegisterAccessBoards : public ::testing::Test, public BoardParam
{
protected:
    // A WriteTo record readdressed to the slave of the board under test, so that the address it
    // forms can also be written to that board.
    RegisterWriteParam WriteOn(std::uint32_t channel) const
    {
        RegisterWriteParam write = WriteTo(channel);
        write.slaveAddr = static_cast<std::uint8_t>(Config().BoardSlave());
        return write;
    }
};

INSTANTIATE_TEST_SUITE_P(Boards, RegisterAccessBoards, ::testing::ValuesIn(kBoards), BoardName);

// No macro is installed here, so the settings come from the built-in defaults. Each single channel
// bit must put that channel's byte above the address: bit 8 is channel 3, whose byte is 0x24,
// which gives 0x24001234. Reads keep slave 16 on both boards, because the formed address does not
// depend on the slave.
TEST_P(RegisterAccessBoards, channel_addresses_from_the_cobalt_defaults)
{
    AccessRig rig({}, Config());
    // The defaults take their enable mask from this register, so it has to be set before the first
    // address is formed.
    rig.Board().set_register_value(sim::vkr_register::sensor_enable, Config().allChannelMask, 1);
    // Channel 0 names no channel bit, and the address then passes through unchanged.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {{0, kApb}};
    for (std::uint32_t n = 0; n < Config().channelCount; ++n) {
        cases.emplace_back(1u << n, (VkrBoardConfig::ChannelByte(n) << 24) | kApb);
    }
    for (const auto& [channel, expected] : cases) {
        // A start value that no case expects, so an address left unwritten fails the comparison.
        std::uint32_t address = 0xFFFFFFFF;
        EXPECT_EQ(rig.Access().FormChannelAddress(WriteOn(channel), &address), 0) << channel;
        EXPECT_EQ(address, expected) << channel;
        EXPECT_EQ(rig.Access().FormChannelAddress(ReadFrom(channel), &address), 0) << channel;
        EXPECT_EQ(address, expected) << channel;
    }
    EXPECT_TRUE(rig.Logged("Default implementation for HiAddress is called"));
    const HiAddressSettings settings = rig.Access().GetHiAddressSettings();
    EXPECT_EQ(settings.sensorEnableMask, Config().allChannelMask);
    // The defaults fill in a flexible window but leave it switched off, as the next check shows.
    EXPECT_EQ(settings.hiAddressFlex, 0x2800u);
    EXPECT_EQ(settings.flexEnable, 0u);

    // The write of the last channel reaches that channel's sensor.
    const std::uint32_t last = Config().channelCount - 1;
    // Carries the formed address on into a real transfer. On six channels the last bit is 1 << 5,
    // or 0x20, and the byte must turn up in that channel's own register range.
    std::uint32_t address = 0;
    const RegisterWriteParam write = WriteOn(1u << last);
    ASSERT_EQ(rig.Access().FormChannelAddress(write, &address), 0);
    EXPECT_EQ(rig.Access().WriteRegister(write.slaveAddr, address, write.data, write.num), 0u);
    EXPECT_EQ(rig.Board().register_value((VkrBoardConfig::ChannelByte(last) << 24) | kApb, 1), 0x5Au);
}

// Channel value 3 selects channels 0 and 1 together. The macro enables the flexible window 0x2800
// with length 16, so the address becomes 0x2800 << 16 | 0x1234, or 0x28001234.
TEST_P(RegisterAccessBoards, several_channels_select_them_on_the_board_slave_first)
{
    AccessRig rig({}, Config());
    rig.Board().set_register_value(sim::vkr_register::sensor_enable, Config().allChannelMask, 1);
    rig.InstallCommon("hiaddress/flexible_pair.ism", "HiAddress.ism");
    // Taken before the address is formed, so the channel selection is counted whichever of the two
    // calls sends it.
    const auto sequence = tq::usb::sim_bus::instance().journal().last_sequence();
    std::uint32_t address = 0;
    const RegisterWriteParam write = WriteOn(3);
    ASSERT_EQ(rig.Access().FormChannelAddress(write, &address), 0);
    EXPECT_EQ(address, 0x28001234u);
    EXPECT_EQ(rig.Access().WriteRegister(write.slaveAddr, address, write.data, write.num), 0u);
    const auto slave = static_cast<std::uint16_t>(Config().BoardSlave());
    // The order is part of the check: the selection mask 0x03 has to be in 0x40010 before the data
    // goes to the shared window, or the byte would reach whichever channels were selected earlier.
    const std::vector<I2cWrite> expected = {{slave, 0x40010, {0x03}}, {slave, 0x28001234, {0x5A}}};
    EXPECT_EQ(WritesSince(sequence, rig.BoardPath()), expected);
    // The board's broadcast window reaches both selected channels.
    EXPECT_EQ(rig.Board().register_value(0x21001234, 1), 0x5Au);
    EXPECT_EQ(rig.Board().register_value(0x22001234, 1), 0x5Au);

    // Each single channel keeps its own window and length.
    ASSERT_EQ(rig.Access().FormChannelAddress(ReadFrom(1), &address), 0);
    EXPECT_EQ(address, 0x31001234u);
    ASSERT_EQ(rig.Access().FormChannelAddress(ReadFrom(2), &address), 0);
    // Channel 1 has length 8, so its window is shifted by 8 and just the low byte of the address
    // is kept: 0x3200 << 8 | 0x34 is 0x320034.
    EXPECT_EQ(address, 0x320034u);
}

// Channel value 0x20 is bit 5, the sixth channel. The address is formed but not written, so the
// slave 16 in WriteTo's record plays no part.
TEST(RegisterAccessVkr610, the_sixth_channel_takes_its_window_from_the_hiaddress_macro)
{
    AccessRig rig({}, kVkr610Board);
    rig.Tree().UseHiAddress("channels_4_5_flexible.ism");
    std::uint32_t address = 0;
    ASSERT_EQ(rig.Access().FormChannelAddress(WriteTo(0x20), &address), 0);
    EXPECT_EQ(address, 0x26001234u);
}

// Mask 0x3F has six bits set. Channel value 0x10 is bit 4, whose byte is 0x25, and the mask read
// back must hold all six bits.
TEST(RegisterAccessVkr610, without_a_macro_all_six_channels_follow_the_enable_register)
{
    AccessRig rig({}, kVkr610Board);
    rig.Board().set_register_value(sim::vkr_register::sensor_enable, 0x3F, 1);
    std::uint32_t address = 0;
    ASSERT_EQ(rig.Access().FormChannelAddress(ReadFrom(0x10), &address), 0);
    EXPECT_EQ(address, 0x25001234u);
    EXPECT_EQ(rig.Access().GetSensorEnableMask(), 0x3Fu);
}

// Every refusal has to return 1, set the address to zero, log its reason last and send nothing,
// not even a channel selection.
TEST_P(RegisterAccessBoards, refusals_leave_address_zero_and_transfer_nothing)
{
    AccessRig rig({}, Config());
    // The empty macro loads without setting a variable, so the values that SetFlexibleVariables
    // puts in the panel are the ones each case runs with.
    rig.InstallCommon("empty.ism", "HiAddress.ism");
    struct Case
    {
        int enableMask;
        int flexEnable;
        std::function<int(RegisterAccess&, std::uint32_t*)> form;
        const char* message;
    };
    // The first case asks for channel 1 while mask 0x1 enables channel 0 alone. The second reads
    // from two channels at once, which is refused even with the flexible window on, and the third
    // writes to two with the window off. In the last, 0x13 has bits 0, 1 and 4; bit 4 is outside
    // mask 0x3, so the whole write is refused although the window is on.
    const Case cases[] = {
        {0x1, 0, [](RegisterAccess& a, std::uint32_t* out) { return a.FormChannelAddress(WriteTo(2), out); },
         "Disable channel is selected"},
        {0x3, 1, [](RegisterAccess& a, std::uint32_t* out) { return a.FormChannelAddress(ReadFrom(3), out); },
         "Flexible channel for read is not supported"},
        {0x3, 0, [](RegisterAccess& a, std::uint32_t* out) { return a.FormChannelAddress(WriteTo(3), out); },
         "Flexible channel is not enabled"},
        {0x3, 1, [](RegisterAccess& a, std::uint32_t* out) { return a.FormChannelAddress(WriteTo(0x13), out); },
         "Disable channel is selected"},
    };
    for (const Case& c : cases) {
        SetFlexibleVariables(*rig.Access().GetDialogInput(), c.enableMask, c.flexEnable);
        const auto sequence = tq::usb::sim_bus::instance().journal().last_sequence();
        // A non-zero start, so the zero checked below must have been written by the refused call.
        std::uint32_t address = 0xFFFFFFFF;
        EXPECT_EQ(c.form(rig.Access(), &address), 1) << c.message;
        EXPECT_EQ(address, 0u) << c.message;
        EXPECT_EQ(rig.Messages().back(), c.message);
        EXPECT_TRUE(WritesSince(sequence, rig.BoardPath()).empty()) << c.message;
    }
}

// The VKR210's sources, Garnet's defaults among them.
TEST(RegisterAccess, hiaddress_sources_and_a_failure_keeping_every_field)
{
    sim::vkr_board_options garnet;
    garnet.garnet = true;
    struct Case
    {
        const char* name;
        sim::vkr_board_options options;
        const char* macro;  // a fixture installed as HiAddress.ism, or none
        bool succeeds;
        HiAddressSettings expected;
        const char* logged;  // a message of the load, or none
    };
    // Fields not named here and in the settings below stay at their starting values, and the
    // comparison covers them as well.
    HiAddressSettings garnetDefaults;
    garnetDefaults.sensorEnableMask = 1;
    garnetDefaults.hiAddress[0] = 0x24;
    garnetDefaults.hiAddressLength[0] = 16;
    HiAddressSettings fourChannels;
    // Four enabled channels, the third with an 8-bit window among 16-bit ones, so a length stored
    // for the wrong channel shows.
    fourChannels.sensorEnableMask = 0x0F;
    fourChannels.hiAddress = {0x3100, 0x3200, 0x3300, 0x3400};
    fourChannels.hiAddressLength = {16, 16, 8, 16};
    fourChannels.hiAddressFlex = 0x2800;
    fourChannels.hiAddressFlexLength = 16;
    HiAddressSettings flexiblePair;
    flexiblePair.sensorEnableMask = 3;
    flexiblePair.hiAddress = {0x3100, 0x3200};
    flexiblePair.hiAddressLength = {16, 8};
    flexiblePair.flexEnable = 1;
    flexiblePair.hiAddressFlex = 0x2800;
    flexiblePair.hiAddressFlexLength = 16;
    // The unset length keeps the value it had.
    HiAddressSettings unsetLength;
    // Mask 2 enables channel 1 alone, and channel 0's fields are expected at their starting
    // values.
    unsetLength.sensorEnableMask = 2;
    unsetLength.hiAddress[1] = 0x3200;
    unsetLength.hiAddressFlex = 0x2800;
    unsetLength.hiAddressFlexLength = 16;
    // The failing macro expects untouched settings: a load that fails must not leave part of its
    // values behind.
    const Case cases[] = {
        {"garnet defaults", garnet, nullptr, true, garnetDefaults, "Default implementation for HiAddress is called"},
        {"four channels", {}, "hiaddress/four_channels.ism", true, fourChannels, nullptr},
        {"flexible pair", {}, "hiaddress/flexible_pair.ism", true, flexiblePair, nullptr},
        {"unset length", {}, "hiaddress/unset_length.ism", true, unsetLength, "No Misc key 'hiaddress_ch1_len'"},
        {"failing macro", {}, "abort.ism", false, HiAddressSettings{}, "Failed to Load Macro "},
    };
    for (const Case& c : cases) {
        // A new rig for each case, because a failed load keeps the earlier settings and would
        // otherwise show those of the previous case.
        AccessRig rig(c.options);
        rig.Board().set_register_value(0x2654F, 0x12, 1);
        if (c.macro != nullptr) rig.InstallCommon(c.macro, "HiAddress.ism");
        EXPECT_EQ(rig.Access().InitHiAddress(), c.succeeds) << c.name;
        EXPECT_EQ(rig.Access().GetHiAddressSettings(), c.expected) << c.name;
        if (c.logged != nullptr) {
            const auto messages = rig.Messages();
            // Compares the start of each message, since the text of a failed load goes on with the
            // macro's path.
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                    [&](const std::string& m) { return m.rfind(c.logged, 0) == 0; }))
                << c.name << ": " << ::testing::PrintToString(messages);
        }
    }
}

// Makes the load fail in two ways after one success, first in the defaults and then in a macro,
// and compares the settings with the first load each time. It ends by using the kept settings
// while the failing macro is still installed.
TEST_P(RegisterAccessBoards, failed_reloads_keep_the_settings_of_the_last_success)
{
    AccessRig rig({}, Config());
    ASSERT_TRUE(rig.Access().InitHiAddress());
    const HiAddressSettings loaded = rig.Access().GetHiAddressSettings();
    ASSERT_EQ(loaded.sensorEnableMask, Config().allChannelMask);

    // The enable register no longer answers: the defaults fail.
    const auto boardSlave = static_cast<std::uint16_t>(Config().BoardSlave());
    // The range starts and ends at 0x40004, so that one register fails and the rest of the board
    // still answers.
    rig.Board().add_i2c_fault(sim::i2c_fault::to_range(boardSlave, 0x40004, 0x40004));
    EXPECT_FALSE(rig.Access().InitHiAddress());
    EXPECT_EQ(rig.Access().GetHiAddressSettings(), loaded);
    // Cleared so that the next failure can come from the macro alone.
    rig.Board().clear_i2c_faults();

    // A macro that sets fewer channels and then fails.
    rig.InstallCommon("abort.ism", "HiAddress.ism");
    // Mask 1 and the flexible flag differ from the loaded settings, so even a partial copy from
    // the panel would break the comparison below.
    SetFlexibleVariables(*rig.Access().GetDialogInput(), 1, 1);
    EXPECT_FALSE(rig.Access().InitHiAddress());
    // The path a user can paste.
    EXPECT_TRUE(rig.Logged("Failed to Load Macro " + rig.DriverFolder() + "/../../icfs/" + Config().boardName +
                           "/Common/HiAddress.ism"));
    EXPECT_EQ(rig.Access().GetHiAddressSettings(), loaded);
    std::uint32_t address = 0;
    // The settings are not fixed yet, so forming an address loads them again, meets the failing
    // macro and is refused.
    EXPECT_EQ(rig.Access().FormChannelAddress(WriteTo(8), &address), 1);
    EXPECT_TRUE(rig.Logged("Failed to initialize HiAddress"));

    // Once fixed, the settings are used without a reload.
    rig.Access().SetHiAddressFixed(true);
    EXPECT_EQ(rig.Access().FormChannelAddress(WriteTo(8), &address), 0);
    // Channel value 8 is channel 3, so the kept default byte 0x24 goes above 0x1234.
    EXPECT_EQ(address, 0x24001234u);
    EXPECT_EQ(rig.Access().GetSensorEnableMask(), Config().allChannelMask);
}

// Each byte of a direct write gets a dump line of its own with its own address, so three bytes
// from 0x21000010 end at 0x21000012. Values appear as two lower-case hex digits.
TEST_P(RegisterAccessBoards, direct_writes_add_their_dump_lines)
{
    AccessRig rig({}, Config());
    const std::string dump = (std::filesystem::current_path() / "dump.txt").string();
    auto& transport = *rig.Access().GetTranslator()->m_transport;
    ASSERT_TRUE(transport.OpenDumpFile(dump.c_str(), reg::CPRICtrlCom::kDumpApiWrites));
    const std::uint8_t bytes[] = {0x01, 0xAB, 0xFF};
    EXPECT_EQ(rig.Access().WriteRegister(Config().BoardSlave(), 0x21000010, bytes, 3), 0u);
    // Closed before the file is read, so the lines are complete on disk.
    ASSERT_TRUE(transport.CloseDumpFile());
    // Binary mode keeps line ends as they were written, and the text below is compared byte for
    // byte.
    std::ifstream in(dump, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text,
              "RSCOPE_API   01h    21000010    0    8\n"
              "RSCOPE_API   abh    21000011    0    8\n"
              "RSCOPE_API   ffh    21000012    0    8\n");
    // Dumping does not replace the transfer: the bytes must also have reached the board.
    EXPECT_EQ(rig.Board().register_bytes(0x21000010, 3), std::vector<std::uint8_t>(bytes, bytes + 3));

    // Translator lines only: a direct write adds nothing.
    ASSERT_TRUE(transport.OpenDumpFile(dump.c_str(), reg::CPRICtrlCom::kDumpTranslatorLines));
    EXPECT_EQ(rig.Access().WriteRegister(Config().BoardSlave(), 0x21000010, bytes, 3), 0u);
    ASSERT_TRUE(transport.CloseDumpFile());
    // The same file is opened a second time, so size zero also shows that the lines of the first
    // dump are gone.
    EXPECT_EQ(std::filesystem::file_size(dump), 0u);
}

// One transfer carries at most 255 bytes here, so 256 bytes split into 255 and 1. The second
// starts at 0x100 + 255, which is 0x1FF.
TEST_P(RegisterAccessBoards, a_full_register_block_goes_out_in_two_transfers)
{
    AccessRig rig({}, Config());
    std::vector<std::uint8_t> bytes(256);
    // Each byte equals its index, so the single byte of the second transfer must be 0xFF, the
    // value at index 255.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const auto sequence = tq::usb::sim_bus::instance().journal().last_sequence();
    EXPECT_EQ(rig.Access().WriteRegister(Config().BoardSlave(), 0x100, bytes.data(), 256), 0u);
    const auto writes = WritesSince(sequence, rig.BoardPath());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].address, 0x100u);
    EXPECT_EQ(writes[0].bytes.size(), 255u);
    EXPECT_EQ(writes[1].address, 0x1FFu);
    EXPECT_EQ(writes[1].bytes, std::vector<std::uint8_t>{0xFF});
}

// Runs macros by paths relative to the driver folder and to the current directory, and checks the
// result and the logged path. The fixtures are copied to both places first, under names that tell
// them apart.
TEST_P(RegisterAccessBoards, macro_runs_and_their_messages)
{
    AccessRig rig({}, Config());
    const std::string folder = rig.DriverFolder();
    std::filesystem::copy_file(Fixture("empty.ism"), std::filesystem::path(folder) / "beside.ism");
    std::filesystem::create_directory(std::filesystem::path(folder) / "sub");
    std::filesystem::copy_file(Fixture("empty.ism"), std::filesystem::path(folder) / "sub" / "below.ism");
    std::filesystem::copy_file(Fixture("abort.ism"), std::filesystem::current_path() / "here.ism");
    struct Case
    {
        std::string path;
        bool relativeToModule;
        bool succeeds;
        std::vector<std::string> tail;  // the last messages of the run
    };
    // Each message shows the path a user can paste.
    const std::string beside = folder + "/beside.ism";
    const std::string here = std::filesystem::current_path().string() + "/here.ism";
    // The second path mixes separators and holds redundant parts, and the log must show it cleaned
    // up. The 300-character name is refused for its length before a start message is logged. The
    // here.ism case has to stay last, because the checks after the loop read the final messages of
    // its run.
    const Case cases[] = {
        {"beside.ism", true, true, {"run macro start: " + beside, "run macro end"}},
        {".\\sub//./below.ism", true, true, {"run macro start: " + folder + "/sub/below.ism", "run macro end"}},
        {"missing.ism", true, false, {"Couldn't find macro file: " + folder + "/missing.ism"}},
        {std::string(300, 'a'), true, false,
         {"Couldn't append macro file path: The filename or extension is too long."}},
        {"here.ism", false, false,
         {"run macro start: " + here, "Failed to run macro", "Failed to load macro file: " + here}},
    };
    for (const Case& c : cases) {
        // The log grows over all cases, so this count marks where the messages of the current run
        // begin.
        const auto before = rig.Messages().size();
        EXPECT_EQ(rig.Access().RunMacro(c.path, c.relativeToModule, false), c.succeeds) << c.path;
        const auto messages = rig.Messages();
        std::vector<std::string> run(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end());
        // Stops the test if too few messages came, since std::equal below would otherwise read
        // past the end of run.
        ASSERT_GE(run.size(), c.tail.size()) << c.path;
        // Compares from the first message of the run; further messages may follow the expected
        // ones.
        EXPECT_TRUE(std::equal(c.tail.begin(), c.tail.end(), run.begin())) << ::testing::PrintToString(run);
    }
    // The engine's own messages follow the failed run.
    const auto messages = rig.Messages();
    EXPECT_EQ(messages[messages.size() - 2], here + "(2): error : refused by the board");
    EXPECT_EQ(messages.back(), here + "(2): error : run time error !");
}

// Builds the access object directly and does not initialise it. RunMacro must then refuse even a
// macro file that exists, with exactly one message under the board's register access mask.
TEST_P(RegisterAccessBoards, nothing_runs_before_initialisation)
{
    oniutil::testing::CaptureLogWriter log;
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
    RegisterAccess access(Config(), "");
    EXPECT_FALSE(access.RunMacro(Fixture("empty.ism"), false, false));
    EXPECT_EQ(log.MessagesOf(Config().logMasks.registerAccess), std::vector<std::string>{"Not yet been initialized"});
    // The severity is a process-wide setting, so it is put back for the tests that follow.
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
}

}  // namespace
}  // namespace vkr_test
