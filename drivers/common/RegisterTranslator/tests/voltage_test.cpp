/*
 * Tests the voltage side of the translator: measuring items, measuring them through the monitor,
 * and sending register values worked out from voltages. Each test starts with a loaded definition,
 * scripts samples or faults into the simulated board, calls the translator and then checks the
 * stored voltage, its flags and the I2C lines. Ordinary measurements end up in GetVoltageB,
 * monitor measurements in GetVoltageC. The scripts have to be in place before the call that reads
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "regmodel/VoltageItem.h"
#include "sim/vkr_measurement.h"
#include "translator_fixture.h"

namespace reg::testing {
namespace {

using Lines = std::vector<std::string>;

class VoltageTest : public TranslatorTest
{
protected:
    void SetUp() override
    {
        // The base builds the translator that Load needs, so it runs first. If the load fails,
        // gtest skips the test body.
        TranslatorTest::SetUp();
        ASSERT_TRUE(Load("voltages.def"));
    }
    IRegisterItem& Item(std::size_t index) { return *Definition().GetAt(index + 1); }  // after HIADDRESS
    IVoltageItem& Voltage(std::size_t index) { return *Item(index).GetVoltageItem(); }
    // The journal's I2C lines of the board slave after `from` (inclusive of
    // nothing before the first line that names it).
    Lines I2cFrom(const std::string& first) const
    {
        Lines lines = Journal();
        // Drops what came before the first line of interest. If that line is missing, the result
        // is empty and the comparison in the test fails.
        lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), first));
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("i2c", 0) != 0; }),
                    lines.end());
        return lines;
    }
    static std::string Hex(std::uint32_t byte)
    {
        char text[8];
        std::snprintf(text, sizeof text, "%02x", byte);
        return text;
    }
    // A sample counts in its low 12 bits, with 0xFFF as 5 V: 0x800 is 2048 * 5 / 4095, about
    // 2.5006 V.
    static double Volts(std::uint16_t raw) { return (raw & 0x0FFF) * 5.0 / 4095.0; }
};

TEST_P(VoltageTest, GainCodesAndChannelBytes)
{
    struct Row
    {
        std::size_t item;
        std::uint32_t channel;
        std::uint32_t gain;
        std::uint32_t channelByte;
        double sign;
    };
    const std::vector<Row> rows{{0, 0, 7, 0x61, 1}, {1, 11, 8, 0x61, 1}, {2, 22, 9, 0x61, 1}, {3, 25, 9, 0x67, -1}};
    std::map<std::uint32_t, sim::vkr_sample_script> scripts;
    // With no values listed, every read of the channel gives 0x0123.
    for (const Row& row : rows) scripts[row.channel] = {{}, 0x0123, std::nullopt};
    sim::add_vkr_measurement_samples(Board(), scripts);
    for (const Row& row : rows) {
        MarkJournal();
        EXPECT_EQ(Voltage(row.item).GetChannelIndex(), row.channel);
        ASSERT_TRUE(Translator().MeasureVoltage(&Item(row.item), 0, 0, 0));
        const std::string gain = I2c("write", 0x10109, Hex(row.gain).c_str());
        // The order matters to the board: gain code, channel byte, a one-byte read, the two-byte
        // sample low byte first, and the gain back to 0. The sample sits at 0x500110 + 2 *
        // channel, so channel 11 is read at 0x500126.
        EXPECT_EQ(I2cFrom(gain), (Lines{gain, I2c("write", 0xB00000, Hex(row.channelByte).c_str()),
                                        I2c("read", 0xB00110 + 2 * row.channel, "00"),
                                        I2c("read", 0x500110 + 2 * row.channel, "2301"), I2c("write", 0x10109, "00")}))
            << row.channel;
        EXPECT_DOUBLE_EQ(Voltage(row.item).GetVoltageB(), row.sign * Volts(0x0123)) << row.channel;
        // A good measurement sets flag 3 and clears flag 2; a failed one leaves flag 2 set, as
        // TenFailedSampleReads shows.
        EXPECT_TRUE(Voltage(row.item).TestFlag(3));
        EXPECT_FALSE(Voltage(row.item).TestFlag(2));
        EXPECT_TRUE(Item(row.item).TestAuxFlag(1));
    }
}

TEST_P(VoltageTest, Statistics)
{
    struct Row
    {
        std::uint32_t statistic;
        std::uint32_t samples;
        std::vector<std::uint16_t> values;
        double expected;
    };
    // Statistic 0 is the mean, 1 the midpoint of lowest and highest, 2 the highest and 3 the
    // lowest. For 0x100, 0x400, 0x400 the midpoint is 0x280 where the mean would be 0x300, so the
    // two cannot be confused.
    const std::vector<Row> rows{
        {0, 3, {0x100, 0x100, 0x400}, Volts(0x600) / 3},
        {4, 2, {0x100, 0x400}, (Volts(0x100) + Volts(0x400)) / 2},
        {1, 3, {0x100, 0x400, 0x400}, (Volts(0x400) + Volts(0x100)) / 2},
        {1, 1, {0x300}, Volts(0x300)},  // the midpoint of one sample is that sample
        {2, 3, {0x100, 0x400, 0x200}, Volts(0x400)},
        {3, 3, {0x300, 0x100, 0x200}, Volts(0x100)},
        {0, 0, {0x300}, Volts(0x300)},  // no samples asked: one taken
    };
    for (const Row& row : rows) {
        // Reads past the listed values give 0xFFF, so one sample too many would raise a mean or a
        // maximum.
        sim::add_vkr_measurement_samples(Board(), {{0, {row.values, 0xFFF, std::nullopt}}});
        ASSERT_TRUE(Translator().MeasureVoltage(&Item(0), row.samples, row.statistic, 0));
        EXPECT_DOUBLE_EQ(Voltage(0).GetVoltageB(), row.expected) << row.statistic << " " << row.samples;
    }
}

TEST_P(VoltageTest, CalibrationOfMeasurements)
{
    sim::vkr_calibration calibration;
    calibration.stamp = {0x24, 0x01, 0x15, 0x10, 0x30, 0x00};
    calibration.blocks[2][11] = 80;
    calibration.blocks[3][11] = 424;
    // No call here loads the calibration: the measurement fetches it from the board, so it must be
    // there beforehand. The second index of the blocks is the channel, 11 for item 1.
    sim::write_vkr_calibration(Board(), calibration);
    sim::add_vkr_measurement_samples(Board(), {{11, {{}, 0x0800, std::nullopt}}});
    ASSERT_TRUE(Translator().MeasureVoltage(&Item(1), 1, 0, 0));
    // The offset is subtracted first and the gain divided out after: (2.5006 - 0.01) / 1.02 is
    // about 2.4418 V.
    EXPECT_NEAR(Voltage(1).GetVoltageB(), (Volts(0x800) - 0.01) / 1.02, 1e-12);
}

TEST_P(VoltageTest, TenFailedSampleReads)
{
    // Just the sample reads of channel 0 fail; the gain and channel writes before them still work.
    Board().add_i2c_fault(sim::i2c_fault::to_range(static_cast<std::uint16_t>(Slave()), 0x500110, 0x500110,
                                                   sim::i2c_fault::direction::reads));
    // A marker value, to show below that a failed measurement keeps the previous voltage.
    Voltage(0).SetVoltageB(9);
    MarkJournal();
    EXPECT_FALSE(Translator().MeasureVoltage(&Item(0), 1, 0, 0));
    const Lines lines = Journal();
    // The sample is tried ten times, but the user gets a single message.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), I2c("read", 0x500110, "", 1)), 10);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].kind, 5);
    EXPECT_EQ(recorder.messages[0].style, 0x40010u);
    EXPECT_EQ(Voltage(0).GetVoltageB(), 9);
    EXPECT_TRUE(Voltage(0).TestFlag(2));
}

TEST_P(VoltageTest, MeasureListStopsAtTheFirstFailure)
{
    sim::add_vkr_measurement_samples(Board(), {{0, {{}, 0x100, std::nullopt}}});
    // The offset 22 is 2 * 11, the sample address of item 1. Item 0 is measured before the
    // failure, and items 2 and 3 are not reached.
    Board().add_i2c_fault(sim::i2c_fault::to_range(static_cast<std::uint16_t>(Slave()), 0x500110 + 22, 0x500110 + 22,
                                                   sim::i2c_fault::direction::reads));
    EXPECT_FALSE(Translator().MeasureVoltageList(&Definition(), 1, 0, 0));
    EXPECT_DOUBLE_EQ(Voltage(0).GetVoltageB(), Volts(0x100));
    EXPECT_EQ(Voltage(2).GetVoltageB(), 0);
    EXPECT_EQ(Voltage(3).GetVoltageB(), 0);
    EXPECT_FALSE(Translator().MeasureVoltageList(nullptr, 1, 0, 0));
}

// The four rows of the monitor table.
TEST_P(VoltageTest, MonitorRows)
{
    struct Row
    {
        std::size_t item;
        std::uint8_t range;
        Lines lines;
        double scale;
    };
    // Works out to 0xB20110 + 2 * 25 = 0xB20142, the same two bytes per channel as the sample
    // addresses.
    const std::uint32_t b25 = 2 * (25 + 0x590088);
    const std::vector<Row> rows{
        {0,
         1,
         {I2c("write", 0x10109, "03"), I2c("write", 0xA00000, "07"), I2c("write", 0xA005A0, "00"),
          I2c("write", 0xA00002, "04"), I2c("read", 0xA00110, "00"), I2c("read", 0x500110, "0200"),
          I2c("write", 0x10109, "00")},
         50.0},
        {0,
         0,
         {I2c("write", 0x10109, "03"), I2c("write", 0xB00018, "07"), I2c("write", 0xA80510, "00"),
          I2c("write", 0xA80002, "04"), I2c("read", 0xA80110, "00"), I2c("read", 0x500110, "0200"),
          I2c("write", 0x10109, "00")},
         0.5},
        {3,
         1,
         {I2c("write", 0x10109, "0d"), I2c("write", 0xB201C3, "83"), I2c("read", b25, "00"),
          I2c("read", 0x500142, "0280"), I2c("write", 0xB20000, "00"), I2c("read", b25, "00"),
          I2c("read", 0x500142, "0280"), I2c("write", 0x10109, "00")},
         15.625},
        {3,
         0,
         {I2c("write", 0x10109, "0d"), I2c("write", 0xB201C3 + 0x20000, "83"), I2c("read", b25 + 0x20000, "00"),
          I2c("read", 0x500142, "0280"), I2c("write", 0xB20000 + 0x20000, "00"), I2c("read", b25 + 0x20000, "00"),
          I2c("read", 0x500142, "0280"), I2c("write", 0x10109, "00")},
         0.446875},
    };
    for (const Row& row : rows) {
        // The last field is the poll at which channel 25 reports ready, here the first. Ready is
        // bit 15, which turns its sample 0x0002 into 0x8002, bytes 02 80.
        sim::add_vkr_measurement_samples(Board(), {{0, {{}, 0x0002, std::nullopt}}, {25, {{}, 0x0002, 1}}});
        MarkJournal();
        ASSERT_TRUE(Translator().MeasureMonitor(&Item(row.item), 1, 0, 0, row.range));
        EXPECT_EQ(I2cFrom(row.lines.front()), row.lines) << row.item << " " << int{row.range};
        // The ready bit stays in the signed value: 0x8002 is -32766, times 15.625 gives
        // -511968.75. Channel 0 has no such bit, and 2 * 50 gives 100.
        const double raw = row.item == 0 ? 2 : static_cast<std::int16_t>(0x8002);
        EXPECT_DOUBLE_EQ(Voltage(row.item).GetVoltageC(), raw * row.scale);
        // Flags 5 and 4 play the part for the monitor that 3 and 2 play for ordinary measurements.
        EXPECT_TRUE(Voltage(row.item).TestFlag(5));
        EXPECT_FALSE(Voltage(row.item).TestFlag(4));
    }
}

TEST_P(VoltageTest, ReadyPoll)
{
    // Ready at the third poll: three polls in the wait.
    sim::add_vkr_measurement_samples(Board(), {{25, {{}, 0x0001, 3}}});
    MarkJournal();
    ASSERT_TRUE(Translator().MeasureMonitor(&Item(3), 1, 0, 0, 1));
    Lines lines = Journal();
    // Bytes 01 00 are the sample without bit 15, so these are the two polls that found the channel
    // not ready.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), I2c("read", 0x500142, "0100")), 2);

    // Never ready: the poll ends after 500 ms of clock time.
    sim::add_vkr_measurement_samples(Board(), {{25, {{}, 0x7FFF, std::nullopt}}});
    MarkJournal();
    const auto start = tq::clock::now();
    // Running out of time is no failure: the measurement goes on with the sample it gets and
    // returns true.
    ASSERT_TRUE(Translator().MeasureMonitor(&Item(3), 1, 0, 0, 1));
    EXPECT_GE(tq::clock::now() - start, std::chrono::milliseconds(500));
}

TEST_P(VoltageTest, MonitorFullScaleAndWriteFailure)
{
    sim::add_vkr_measurement_samples(Board(), {{0, {{}, 0xFFFF, std::nullopt}}});
    ASSERT_TRUE(Translator().MeasureMonitor(&Item(0), 1, 0, 0, 1));
    // The monitor takes all 16 bits as signed, so 0xFFFF is -1 and gives -50; an ordinary
    // measurement would keep 12 bits.
    EXPECT_DOUBLE_EQ(Voltage(0).GetVoltageC(), -50.0);
    // 0xA00000 is written early in the range 1 sequence of channel 0. A failed write reports kind
    // 4, where failed sample reads report kind 5.
    Board().add_i2c_fault(sim::i2c_fault::to_range(static_cast<std::uint16_t>(Slave()), 0xA00000, 0xA00000));
    EXPECT_FALSE(Translator().MeasureMonitorList(&Definition(), 1, 0, 0, 1));
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back().kind, 4);
}

// Channels beyond the 56-entry table: no monitor sample, no calibration.
TEST_P(VoltageTest, ChannelsOutsideTheTable)
{
    ASSERT_TRUE(Load("far_channels.def"));
    IRegisterItem& channel56 = *Definition().GetAt(0);
    IRegisterItem& wrapped = *Definition().GetAt(1);
    EXPECT_EQ(channel56.GetVoltageItem()->GetChannelIndex(), 56u);
    EXPECT_EQ(wrapped.GetVoltageItem()->GetChannelIndex(), 0x7FFFFFFFu);
    MarkJournal();
    EXPECT_FALSE(Translator().MeasureMonitor(&channel56, 1, 0, 0, 1));
    EXPECT_FALSE(Translator().MeasureMonitor(&wrapped, 1, 0, 0, 1));
    // The channel is checked before the first transfer, so a refused monitor measurement leaves
    // the gain untouched.
    EXPECT_TRUE(Journal().empty());

    // Marks the calibration as present, so the calls below would look up entries for these
    // channels if they did not check the index first.
    Adjuster().m_valid = true;
    Board().set_register_value(0xC00100, 800, 2);
    EXPECT_TRUE(Translator().ReadItem(&wrapped));
    EXPECT_EQ(wrapped.GetValue2(), 800u);
    // Channel 56 can still be measured the ordinary way; it just goes without a correction.
    EXPECT_TRUE(Translator().MeasureVoltage(&channel56, 1, 0, 0));

    EXPECT_FALSE(Translator().SendVoltage(Definition().GetAt(2)));
    EXPECT_FALSE(Translator().MeasureVoltage(Definition().GetAt(2), 1, 0, 0));
    EXPECT_FALSE(Translator().MeasureMonitor(nullptr, 1, 0, 0, 0));
}

TEST_P(VoltageTest, SendVoltagesFromTheirVoltage)
{
    Voltage(0).SetVoltage(3.0);
    Voltage(1).SetVoltage(1.0);
    MarkJournal();
    EXPECT_TRUE(Translator().SendVoltages(&Definition()));
    // A volt is 400 counts: 3.0 V gives 1200, 1.0 V gives 400 and 2.5 V gives 1000.
    EXPECT_EQ(Item(0).GetValue(), 1200u);
    EXPECT_EQ(Board().register_value(0xC00001, 2), 1200u);
    // The output registers lie two bytes apart from 0xC00001, so channel 11 is at 0xC00017 and
    // channel 22 at 0xC0002D.
    EXPECT_EQ(Board().register_value(0xC00017, 2), 400u);
    EXPECT_DOUBLE_EQ(Voltage(0).GetVoltageA(), 3.0);
    Voltage(2).SetVoltage(2.5);
    EXPECT_TRUE(Translator().SendVoltage(&Item(2)));
    EXPECT_EQ(Board().register_value(0xC0002D, 2), 1000u);
}

REGISTER_TRANSLATOR_VARIANTS(VoltageTest);

}  // namespace
}  // namespace reg::testing
