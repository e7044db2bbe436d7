// The driver's direct I2C macro commands against a simulated VKR210
// (Cobalt or Garnet) and VKR610 through the whole stack, checked on the board's bus
// journal: single register writes and reads by slave and address, and
// bursts through the FPGA's burst-write engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "macro_run.h"
#include "panel/CDialogInput.h"

namespace vkr_test {
namespace {

// A macro that fills d[0..count-1] with 1, 2, ... and sends `sent` of them
// to slave 0x6C.
std::string BurstMacro(int count, int sent)
{
    // The macro stores i + 1 at index i, so a count of 3 gives d = 1, 2, 3. `sent` is separate
    // from `count` so that a test can ask for more bytes than the array holds.
    return "i = 0\n"
           "loop i < " + std::to_string(count) + "\n"
           "v = i + 1\n"
           "d[i] = v\n"
           "i = i + 1\n"
           "endloop\n"
           "direct.i2c(0x6C, 0, " + std::to_string(sent) + ", d)\n";
}

// Counts lines, not occurrences, and matches anywhere in a line: a shortened address counts a
// whole range, a full address with its data pins down one write.
std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// On either board, whose Cobalt engine is reached through its own slave.
class DirectCommands : public ::testing::Test, public BoardParam
{
protected:
    // BoardLine builds the slave part from the board's configuration, so one expectation serves
    // both boards. `rest` may stop early, after the address for instance, when it is used with
    // CountContaining.
    static std::string Write(const std::string& rest) { return BoardLine(Config(), "i2c write", rest); }
    static std::string Read(const std::string& rest) { return BoardLine(Config(), "i2c read", rest); }
};

INSTANTIATE_TEST_SUITE_P(Boards, DirectCommands, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(DirectCommands, a_one_byte_burst_on_cobalt_sends_the_first_byte_only)
{
    AccessRig rig({}, Config());
    const auto mark = JournalMark();
    const MacroOutcome outcome = RunMacroText(rig, BurstMacro(1, 1));
    ASSERT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.errors);
    // The comparison covers the whole traffic, so the order counts too. 0x36 is slave 0x6C shifted
    // right by one. Register 0x40600 is the one polled: it reads 01 before the burst appears on
    // the sensor bus and 00 after it, which ends the polling.
    const std::vector<std::string> expected = {
        Write("00040610 0 36"), Write("00040600 0 00"), Write("00040602 0 01"), Write("00040601 0 01"),
        Read("00040600 0 01"),  "i2c_burst ch0 6c 01",  Read("00040600 0 00"),
    };
    EXPECT_EQ(BoardTrafficSince(rig, mark), expected);
}

TEST(GarnetDirectCommands, a_sixty_byte_burst_on_garnet_fills_63_buffer_bytes_and_reaches_the_sensor)
{
    AccessRig rig(GarnetBoard());
    const auto mark = JournalMark();
    const MacroOutcome outcome = RunMacroText(rig, BurstMacro(60, 60));
    ASSERT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.errors);
    const auto traffic = BoardTrafficSince(rig, mark);
    // The shortened address matches every write to 0x98000 up to 0x98FFF. The 63 bytes are the
    // length 0x3C (60) at 0x98000, the slave at 0x98001, 60 data bytes from 0x98002 to 0x9803D and
    // a closing zero at 0x9803E.
    EXPECT_EQ(CountContaining(traffic, "i2c write 10 00098"), 63u) << ::testing::PrintToString(traffic);
    EXPECT_EQ(CountContaining(traffic, "i2c write 10 00098000 0 3c"), 1u);
    EXPECT_EQ(CountContaining(traffic, "i2c write 10 00098001 0 6c"), 1u);
    EXPECT_EQ(CountContaining(traffic, "i2c write 10 0009803e 0 00"), 1u);
    // The same bytes 1 to 60 that the macro puts into d. Two of them are used up as the register
    // address, so 58 remain, starting with the value 3 and stored from 0x6C0102 on: slave 0x6C
    // above register 0x0102.
    std::vector<std::uint8_t> sent(60);
    std::iota(sent.begin(), sent.end(), std::uint8_t{1});
    EXPECT_EQ(CountContaining(traffic, "i2c_burst ch0 6c 0102030405"), 1u);
    // The sensor takes bytes 1 and 2 as its register address 0x0102.
    EXPECT_EQ(rig.Board().register_bytes(0x6C0102, 58), std::vector<std::uint8_t>(sent.begin() + 2, sent.end()));
}

TEST_P(DirectCommands, bursts_the_arguments_cannot_give_are_refused_before_any_board_access)
{
    struct Case
    {
        std::string macro;
        const char* message;
    };
    // One case for each reason to refuse: an array shorter than the send, a plain variable instead
    // of an array, a read size other than 0, and a length of 61, one above the 60 bytes the Garnet
    // test sends. The last must report the range even though its array holds a single element.
    const Case cases[] = {
        {BurstMacro(1, 2), "The elements size of the array variable is smaller than the sending size."},
        {"d = 5\ndirect.i2c(0x6C, 0, 1, d)\n", "The argument of sending data is not array variable."},
        {"d[0] = 5\ndirect.i2c(0x6C, 1, 1, d)\n", "ReadSize is not 0."},
        {"d[0] = 5\ndirect.i2c(0x6C, 0, 61, d)\n", "is out of range"},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that neither variables nor messages of one macro can decide
        // the result of the next.
        AccessRig rig({}, Config());
        const auto mark = JournalMark();
        const MacroOutcome outcome = RunMacroText(rig, c.macro);
        EXPECT_FALSE(outcome.succeeded) << c.message;
        EXPECT_TRUE(outcome.HasError(c.message)) << c.message << ::testing::PrintToString(outcome.errors);
        EXPECT_TRUE(BoardTrafficSince(rig, mark).empty()) << c.message;
    }
}

// The same macro succeeds on Cobalt, as the one-byte burst test shows; only the Garnet path asks
// for a second element, whatever the number of bytes to send.
TEST(GarnetDirectCommands, a_garnet_burst_needs_two_array_elements)
{
    AccessRig rig(GarnetBoard());
    const MacroOutcome outcome = RunMacroText(rig, BurstMacro(1, 1));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.HasError("The elements size of the array variable is small."));
}

TEST_P(DirectCommands, an_engine_that_never_finishes_times_out_after_ten_polls)
{
    AccessRig rig({}, Config());
    rig.Board().break_burst_engine(true);
    const auto mark = JournalMark();
    const MacroOutcome outcome = RunMacroText(rig, BurstMacro(2, 2));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.HasError("Timeout of I2C Burst Write.")) << ::testing::PrintToString(outcome.errors);
    const auto traffic = BoardTrafficSince(rig, mark);
    // The address is given without a value, so each read of the polled register counts, whatever
    // it returned. Ten reads are the limit, and no burst may have reached the sensor bus by then.
    EXPECT_EQ(CountContaining(traffic, Read("00040600")), 10u);
    EXPECT_EQ(CountContaining(traffic, "i2c_burst"), 0u);
}

// Garnet writes the sensor slave's address; Cobalt the window of the
// current channel, here the board's last.
TEST_P(DirectCommands, i2c8_carries_the_data_byte_in_the_address)
{
    struct Case
    {
        const char* name;
        sim::vkr_board_options board;
        std::uint32_t channel;
        std::string write;  // the journal line of the register write
    };
    const std::uint32_t last = Config().channelCount - 1;
    char window[16];
    // The current channel's byte takes the top of the address and the slave 0x20 does not appear;
    // register 0x10 and data 0x55 form the low half, and the data byte sent is 00. The text is 13
    // characters and a terminator for a two-digit channel byte, which fits the 16.
    std::snprintf(window, sizeof window, "%02x001055 0 00", VkrBoardConfig::ChannelByte(last));
    std::vector<Case> cases{{"cobalt, last channel", {}, last, Write(window)}};
    if (Config().architecture == VkrArchitectureRule::ReadFromBoard) {
        // Garnet has the slave 0x20 in the address where Cobalt has the channel byte's window, so
        // the selected channel plays no part in the expected line.
        cases.push_back({"garnet", GarnetBoard(), 0, Write("00201055 0 00")});
    }
    for (const Case& c : cases) {
        AccessRig rig(c.board, Config());
        rig.Access().GetDialogInput()->SetChannel(c.channel);
        const auto mark = JournalMark();
        const MacroOutcome outcome = RunMacroText(rig, "direct.i2c8(0x20, 0x10) = 0x55\n");
        ASSERT_TRUE(outcome.succeeded) << c.name << ::testing::PrintToString(outcome.errors);
        const auto traffic = BoardTrafficSince(rig, mark);
        EXPECT_EQ(CountContaining(traffic, c.write), 1u) << c.name << ::testing::PrintToString(traffic);
    }
}

// The command takes assignments only; using it as a value must end the macro with its own message.
TEST_P(DirectCommands, i2c8_cannot_read)
{
    AccessRig rig({}, Config());
    const MacroOutcome outcome = RunMacroText(rig, "v = direct.i2c8(0x20, 0x10)\n");
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.HasError("Not Support. (read direct.i2c8)"));
}

TEST_P(DirectCommands, i2c16_addresses_the_current_channel_below_slave_256_only)
{
    AccessRig rig({}, Config());
    rig.Access().GetDialogInput()->SetChannel(1);
    // Slave 0x20 is below 256, so the read must go to channel 1's window, 0x22 on top of register
    // 0x1234, where 0x3C waits. Slave 0x1A0 is not, so its write keeps the slave in the upper
    // half, 0x01A01234, although channel 1 is selected.
    rig.Board().set_register_value(0x22001234, 0x3C, 1);
    const auto mark = JournalMark();
    const MacroOutcome outcome = RunMacroText(rig,
                                              "direct.i2c16(0x1A0, 0x1234) = 0x12\n"
                                              "v = direct.i2c16(0x20, 0x1234)\n"
                                              "misc.int_variable(\"v\") = v\n");
    ASSERT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.errors);
    const auto traffic = BoardTrafficSince(rig, mark);
    EXPECT_EQ(CountContaining(traffic, Write("01a01234 0 12")), 1u) << ::testing::PrintToString(traffic);
    EXPECT_EQ(IntVariable(rig, "v"), 0x3C);
}

}  // namespace
}  // namespace vkr_test
