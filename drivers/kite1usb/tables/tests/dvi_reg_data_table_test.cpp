/*
 * Checks a DVI register table that keeps four register images in memory and sends them to a
 * simulated board. Writes change the image selected by the module's channel, or all four on a
 * broadcast channel, and the tests read them back through the table or as 256-byte pages. Sends
 * are judged by the command records and register images the board collected. A test has to plug a
 * board before it touches the board's records, and the module's channel at the time of a call
 * decides which images and which route are used.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kite1usb/DviRegDataTable.h"
#include "kite1usb_testing/kite_sim_test.h"

namespace {

constexpr const char* kDviTableMask = "KiteDviRegDataTable";

class DviRegDataTableTest : public KiteSimTest
{
protected:
    // Picks out one command in the order the board received it, so a test can ignore channel
    // selection and other traffic. The board pointer is empty until a Plug call.
    std::vector<sim::kite_record> RecordsOf(std::uint8_t command) const
    {
        std::vector<sim::kite_record> found;
        for (const auto& record : board->records()) {
            if (record.command == command) found.push_back(record);
        }
        return found;
    }

    // Holds a pointer to the module of the base class, which is built before the table and
    // destroyed after it. The 4 matches the image indexes 0 to 3 used below.
    CDviRegDataTable table{&module, 4};
};

TEST_F(DviRegDataTableTest, BitFieldWriteCreatesBothBytes)
{
    PlugKind(sim::kite_kind::kite2);
    // 0xF shifted left by 6 is 0x03C0, so the low byte becomes 0xC0 and the byte at the next
    // address 0x03.
    ASSERT_TRUE(table.WriteRegister(0x0210, 6, 4, 0xF));
    std::uint8_t low = 0, high = 0;
    ASSERT_TRUE(table.ReadRegister8(0x0210, &low));
    ASSERT_TRUE(table.ReadRegister8(0x0211, &high));
    EXPECT_EQ(low, 0xC0);
    EXPECT_EQ(high, 0x03);
    std::uint16_t value = 0;
    ASSERT_TRUE(table.ReadRegister(0x0210, 6, 4, &value));
    EXPECT_EQ(value, 0xF);
    ASSERT_TRUE(table.ReadRegister(0x0210, 0, 16, &value));
    EXPECT_EQ(value, 0x03C0);
    EXPECT_TRUE(board->records().empty()) << "writing the image sends nothing";
}

TEST_F(DviRegDataTableTest, ReadsOfAbsentBytesFailWithZero)
{
    PlugKind(sim::kite_kind::kite2);
    ASSERT_TRUE(table.WriteRegister8(0x0100, 0x12));
    // Starting from 0xFFFF shows that the failed read itself stores the 0. Address 0x0101 was not
    // written, so both the 16-bit read and the field of bits 4 to 11 lack their high byte.
    std::uint16_t value = 0xFFFF;
    EXPECT_FALSE(table.ReadRegister16(0x0100, &value));
    EXPECT_EQ(value, 0);
    value = 0xFFFF;
    EXPECT_FALSE(table.ReadRegister(0x0100, 4, 8, &value));
    EXPECT_EQ(value, 0);
    std::uint8_t byte = 0xFF;
    EXPECT_FALSE(table.ReadRegister8(0x0101, &byte));
    EXPECT_EQ(byte, 0);
    EXPECT_FALSE(table.WriteRegister16(0xFFFF, 0x1234)) << "the high byte would wrap onto address 0";
    EXPECT_FALSE(table.WriteRegister(0xFFFF, 4, 8, 0x12));
    // Confirms that the two refused writes at 0xFFFF left nothing at address 0.
    EXPECT_FALSE(table.ReadRegister8(0x0000, &byte));
}

// One call with an out-of-range field; write chooses between WriteRegister and ReadRegister, and
// message is the exact log text expected.
struct RangeCase
{
    bool write;
    std::uint8_t bitPos, bitLength;
    const char* message;
};

TEST_F(DviRegDataTableTest, FieldRangesAreCheckedInOrderWithTheirTexts)
{
    PlugKind(sim::kite_kind::kite2);
    ASSERT_TRUE(table.WriteRegister16(0x0400, 0xBEEF));
    // Some cases break two rules to pin the order of the checks: position 8 with length 9 reports
    // the position, and position 0 with length 17 reports the length. The sum is reported when
    // both values are fine alone, as in 7 + 10 = 17, one above 16.
    const RangeCase cases[] = {
        {false, 8, 1, "CDviRegDataTable::ReadRegister() BitPos is out of range."},
        {false, 8, 9, "CDviRegDataTable::ReadRegister() BitPos is out of range."},
        {false, 0, 0, "CDviRegDataTable::ReadRegister() bitLength is out of range."},
        {false, 0, 17, "CDviRegDataTable::ReadRegister() bitLength is out of range."},
        {false, 7, 10, "CDviRegDataTable::ReadRegister() bitPos + bitLength is out of range."},
        {true, 8, 1, "CDviRegDataTable::WriteRegister(B) BitPos is out of range."},
        {true, 3, 0, "CDviRegDataTable::WriteRegister(B) bitLength is out of range."},
        {true, 1, 16, "CDviRegDataTable::WriteRegister(B) bitPos + bitLength is out of range."},
    };
    for (const auto& c : cases) {
        std::uint16_t value = 0x5555;
        const bool done = c.write ? table.WriteRegister(0x0400, c.bitPos, c.bitLength, 1)
                                  : table.ReadRegister(0x0400, c.bitPos, c.bitLength, &value);
        EXPECT_FALSE(done) << c.message;
        if (!c.write) {
            EXPECT_EQ(value, 0);
        }
        // Stops the test when nothing was logged, since back() on an empty vector is undefined.
        ASSERT_FALSE(Messages(kDviTableMask).empty());
        EXPECT_EQ(Messages(kDviTableMask).back(), c.message);
    }
    std::uint16_t value = 0;
    ASSERT_TRUE(table.ReadRegister16(0x0400, &value));
    EXPECT_EQ(value, 0xBEEF) << "a refused write changes nothing";
}

TEST_F(DviRegDataTableTest, BroadcastChannelWritesEveryImageAndReadsTheFirst)
{
    PlugKind(sim::kite_kind::kite2);
    module.SetChannel(255);
    ASSERT_TRUE(table.WriteRegister8(0x0120, 0x5A));
    for (std::uint32_t index = 0; index < 4; ++index) {
        // Pages are keyed by the high address byte and indexed by the low one, so 0x0120 is entry
        // 0x20 of page 0x01.
        const auto pages = table.BuildDviPages(index);
        ASSERT_EQ(pages.count(0x01), 1u) << index;
        EXPECT_EQ(pages.at(0x01)[0x20], 0x5A);
    }
    // Channel 3 maps to image index 2. Making that image differ shows that the broadcast read
    // below takes its value from the first image.
    module.SetChannel(3);
    ASSERT_TRUE(table.WriteRegister8(0x0120, 0x33));
    module.SetChannel(255);
    std::uint8_t byte = 0;
    ASSERT_TRUE(table.ReadRegister8(0x0120, &byte));
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(table.BuildDviPages(2).at(0x01)[0x20], 0x33);
}

TEST_F(DviRegDataTableTest, KiteF1AllChannelsWritesEveryImage)
{
    PlugKind(sim::kite_kind::f1);
    module.SetF1Channel(0);
    ASSERT_TRUE(table.WriteRegister16(0x0200, 0x1234));
    // The low byte 0x34 goes to 0x0200 and the high byte 0x12 to 0x0201, hence index 1 of page
    // 0x02.
    for (std::uint32_t index = 0; index < 4; ++index) EXPECT_EQ(table.BuildDviPages(index).at(0x02)[1], 0x12);
}

TEST_F(DviRegDataTableTest, PagesGoOutByBulkWithoutAChannel)
{
    PlugKind(sim::kite_kind::kite2);
    // The two addresses lie in pages 1 and 3, so two pages go out and page 2, which has no bytes,
    // is skipped.
    ASSERT_TRUE(table.WriteRegister8(0x0100, 0x11));
    ASSERT_TRUE(table.WriteRegister8(0x03FF, 0x33));
    ASSERT_TRUE(table.DviSendAll());

    // The bulk commands go to channel 1, whose FPGA address is selected once.
    const std::vector<sim::kite_record> expected{Record(0x38, 0x00), Record(0xCA, 2, 0x00, 0x01, 0x00),
                                                 Record(0x8C, 0, 0, 1, 0), Record(0xCA, 2, 0x00, 0x03, 0x00),
                                                 Record(0x8C, 0, 0, 1, 0)};
    EXPECT_EQ(board->records(), expected);
    int pages = 0;
    for (const auto& event : board->events()) pages += event.what == sim::kite_fpga_event::kind::dvi_page;
    EXPECT_EQ(pages, 2);
    const auto image = board->dvi_image(0, 1);
    EXPECT_EQ(image.at(0x0100), 0x11);
    EXPECT_EQ(image.at(0x0101), 0x00) << "bytes of a page not in the image go out as 0";
    EXPECT_EQ(image.at(0x03FF), 0x33);
    EXPECT_EQ(image.count(0x0200), 0u);
}

TEST_F(DviRegDataTableTest, PagesGoOutByteByByteOnAChannel)
{
    PlugKind(sim::kite_kind::kite2);
    module.SetChannel(2);
    ASSERT_TRUE(table.WriteRegister8(0x0105, 0x77));
    // Drops what was recorded so far, so the count below covers the send alone.
    board->clear_events();
    ASSERT_TRUE(table.DviSendAll());
    const auto writes = RecordsOf(0xC8);
    // One written byte makes the whole page go out, one 0xC8 record per byte with high address,
    // low address and value; offsets without data carry 0.
    ASSERT_EQ(writes.size(), 256u);
    EXPECT_EQ(writes[5], Record(0xC8, 0x01, 0x05, 0x77));
    EXPECT_EQ(writes[255], Record(0xC8, 0x01, 0xFF, 0x00));
    EXPECT_EQ(board->dvi_image(1, 1).at(0x0105), 0x77) << "channel 2 is FPGA address 1";
}

TEST_F(DviRegDataTableTest, BroadcastSendVisitsEveryChannelAndComesBack)
{
    PlugKind(sim::kite_kind::kite2);
    module.SetChannel(255);
    ASSERT_TRUE(table.WriteRegister8(0x0001, 0x42));
    ASSERT_TRUE(table.DviSendAll());
    // Four channels with one page of 256 bytes each. The module's channel must be back at 255
    // afterwards, or later calls would reach a single image.
    EXPECT_EQ(RecordsOf(0xC8).size(), 4u * 256u);
    for (std::uint8_t address = 0; address < 4; ++address) EXPECT_EQ(board->dvi_image(address, 1).at(1), 0x42);
    EXPECT_EQ(module.GetChannel(), 255u);
}

TEST_F(DviRegDataTableTest, KiteF1SendsEachDviChannelItsOwnImage)
{
    PlugKind(sim::kite_kind::f1);
    // Gives the images the values 0x10, 0x20, 0x30 and 0x40, so an image sent to the wrong DVI
    // channel would show.
    for (std::uint32_t channel = 1; channel <= 4; ++channel) {
        module.SetF1Channel(channel);
        ASSERT_TRUE(table.WriteRegister8(0x0410, static_cast<std::uint8_t>(0x10 * channel)));
    }
    module.SetF1Channel(0);
    ASSERT_TRUE(table.DviSendAll());
    for (std::uint8_t channel = 1; channel <= 4; ++channel) {
        EXPECT_EQ(board->dvi_image(0, channel).at(0x0410), 0x10 * channel) << static_cast<int>(channel);
    }
    EXPECT_EQ(module.GetF1Channel(), 0u);
}

TEST_F(DviRegDataTableTest, SendOperationsWriteTheImageAndTheBoard)
{
    PlugKind(sim::kite_kind::kite2);
    ASSERT_TRUE(table.SendRegister8(0x0310, 0xA5));
    ASSERT_TRUE(table.SendRegister16(0x0320, 0xBEEF));
    ASSERT_TRUE(table.SendRegisterBits(0x0330, 4, 8, 0xFF));
    ASSERT_TRUE(table.SendRegisterBits(0x0340, 0, 3, 0x5));
    // The 16-bit record carries its high byte first. The 8 bits at position 4 make 0x0FF0, which
    // goes out as two single-byte records, 0xF0 then 0x0F, while the 3-bit field fits in one.
    const std::vector<sim::kite_record> expected{Record(0xC8, 0x03, 0x10, 0xA5), Record(0xC9, 0x03, 0x20, 0xBE, 0xEF),
                                                 Record(0xC8, 0x03, 0x30, 0xF0), Record(0xC8, 0x03, 0x31, 0x0F),
                                                 Record(0xC8, 0x03, 0x40, 0x05)};
    EXPECT_EQ(board->records(), expected);
}

TEST_F(DviRegDataTableTest, DeadBoardFailsTheSendButKeepsTheImage)
{
    PlugKind(sim::kite_kind::kite2);
    tq::usb::sim_bus::instance().unplug(path);
    EXPECT_FALSE(table.SendRegister8(0x0010, 0x01));
    EXPECT_FALSE(table.SendRegister16(0x0020, 0x0102));
    EXPECT_FALSE(table.SendRegisterBits(0x0030, 0, 4, 0x3));
    // The failed sends above still filled the image, and this matters here: DviSendAll succeeds
    // when there is no page to send. It is tried with a channel selected and again with channel 0.
    module.SetChannel(1);
    EXPECT_FALSE(table.DviSendAll());
    module.SetChannel(0);
    EXPECT_FALSE(table.DviSendAll());
    std::uint8_t byte = 0;
    ASSERT_TRUE(table.ReadRegister8(0x0010, &byte));
    EXPECT_EQ(byte, 0x01);
}

TEST_F(DviRegDataTableTest, InitRegisterTableEmptiesEveryImage)
{
    PlugKind(sim::kite_kind::kite2);
    module.SetChannel(255);
    ASSERT_TRUE(table.WriteRegister8(0x0001, 1));
    ASSERT_TRUE(table.InitRegisterTable());
    // The write went to all four images through channel 255, so an image that InitRegisterTable
    // left out would still show page 0.
    for (std::uint32_t index = 0; index < 4; ++index) EXPECT_TRUE(table.BuildDviPages(index).empty());
    module.SetChannel(0);
    board->clear_events();
    EXPECT_TRUE(table.DviSendAll()) << "no page: nothing to send";
    EXPECT_TRUE(board->records().empty());
}

}  // namespace
