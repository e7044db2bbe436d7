/*
 * Checks how the voltage adjuster takes calibration errors from a simulated board and how they
 * change the code a voltage send writes. Each test plants calibration blocks or leaves the board
 * blank, then loads directly or through a definition send, and compares entries, stamp and
 * journal. The stamp steers the flow: an unchanged one ends a load early, and a new one is kept
 * only once the blocks have been read.
 */
#include <gtest/gtest.h>

#include "RegisterTranslator/VoltageCalibration.h"
#include "sim/vkr_measurement.h"
#include "translator_fixture.h"

namespace reg::testing {
namespace {

using Lines = std::vector<std::string>;

class AdjusterTest : public TranslatorTest
{
protected:
    // The errors sit at index 0 of the first pair of blocks and come out as entry 0; the tests
    // rely on 80 and 424 giving slope 1.02 and offset 0.01.
    static sim::vkr_calibration Calibration()
    {
        sim::vkr_calibration calibration;
        calibration.stamp = {0x24, 0x01, 0x15, 0x10, 0x30, 0x00};
        calibration.blocks[0][0] = 80;
        calibration.blocks[1][0] = 424;
        return calibration;
    }
    CRegisterTranslatorConfig m_settings;
};

// Slope 1.02 and offset 0.01 at entry 0: 2.05 V asked is 2.0 V nominal.
TEST_P(AdjusterTest, CalibratedVoltageIsSent)
{
    sim::write_vkr_calibration(Board(), Calibration());
    ASSERT_TRUE(Load("voltage_one.def"));
    Definition().GetAt(0)->SetValue(820);
    // No load is called beforehand, so the send brings in the calibration itself. Code 820 is 2.05
    // V at 2.5 mV a step, (2.05 - 0.01) / 1.02 is 2.0 V, and that is code 800.
    EXPECT_TRUE(Translator().SendDefinition(0));
    EXPECT_TRUE(Adjuster().m_valid);
    EXPECT_NEAR(Adjuster().m_entries[0].slope, 1.02, 1e-12);
    EXPECT_NEAR(Adjuster().m_entries[0].offset, 0.01, 1e-12);
    EXPECT_EQ(Board().register_value(0xC00001, 2), 800u);
    EXPECT_EQ(Adjuster().m_stamp, DecodeCalibrationStamp(Calibration().stamp));
}

TEST_P(AdjusterTest, UnchangedStampReadsOnlyTheStamp)
{
    sim::write_vkr_calibration(Board(), Calibration());
    ASSERT_TRUE(Adjuster().Load(m_settings));
    MarkJournal();
    EXPECT_TRUE(Adjuster().Load(m_settings));
    EXPECT_EQ(Journal(), (Lines{"note board open", "note board check", I2c("read", 0xB80100, "240115103000")}));
}

// A blank board's stamp is 0, as the adjuster's first is: its blocks are
// read all the same, and all-zero errors give slope 1.
TEST_P(AdjusterTest, BlankBoardReadsItsBlocks)
{
    MarkJournal();
    EXPECT_TRUE(Adjuster().Load(m_settings));
    // Open and check make two lines, the stamp read one, and the four blocks one each.
    EXPECT_EQ(Journal().size(), 2u + 1u + 4u);
    for (const CalibrationEntry& entry : Adjuster().m_entries) {
        EXPECT_NEAR(entry.slope, 1.0, 1e-12);
        EXPECT_NEAR(entry.offset, 0.0, 1e-12);
    }
    ASSERT_TRUE(Load("voltage_one.def"));
    Definition().GetAt(0)->SetValue(820);
    EXPECT_TRUE(Translator().SendDefinition(0));
    EXPECT_TRUE(Adjuster().m_valid);
    EXPECT_EQ(Board().register_value(0xC00001, 2), 820u);
}

TEST_P(AdjusterTest, FailedSecondPairKeepsTheOldStamp)
{
    sim::write_vkr_calibration(Board(), Calibration());
    ASSERT_TRUE(Adjuster().Load(m_settings));
    const CTime first = Adjuster().m_stamp;
    const CalibrationEntry measured = Adjuster().m_entries[28];
    sim::vkr_calibration changed = Calibration();
    // With the same stamp the next load would end after the stamp read and never reach the fault.
    changed.stamp[5] = 0x01;
    changed.blocks[0][0] = 0;
    changed.blocks[1][0] = 0;
    changed.blocks[2][0] = 80;
    changed.blocks[3][0] = 424;
    sim::write_vkr_calibration(Board(), changed);
    // The fault lies in the second pair, so entry 0 is already replaced when the load fails, while
    // entry 28 still holds its old value.
    Board().add_i2c_fault(sim::i2c_fault::to_range(static_cast<std::uint16_t>(Slave()), 0xB80208, 0xB80208));
    EXPECT_FALSE(Adjuster().Load(m_settings));
    EXPECT_NEAR(Adjuster().m_entries[0].slope, 1.0, 1e-12);
    EXPECT_EQ(Adjuster().m_entries[28].slope, measured.slope);
    // Because the old stamp stays, the next load sees a difference again and rereads the blocks,
    // which brings entry 28 to 1.02.
    EXPECT_EQ(Adjuster().m_stamp, first);
    Board().clear_i2c_faults();
    EXPECT_TRUE(Adjuster().Load(m_settings));
    EXPECT_NEAR(Adjuster().m_entries[28].slope, 1.02, 1e-12);
}

TEST_P(AdjusterTest, StampReadOpensBelowSendMode2)
{
    sim::write_vkr_calibration(Board(), Calibration());
    CTime stamp;
    m_settings.send_mode = 2;
    EXPECT_TRUE(ReadCalibrationStamp(stamp, m_settings, Transport()));
    EXPECT_EQ(Journal(), (Lines{I2c("read", 0xB80100, "240115103000")}));
    EXPECT_EQ(stamp, DecodeCalibrationStamp(Calibration().stamp));
    m_settings.send_mode = 1;
    MarkJournal();
    EXPECT_TRUE(ReadCalibrationStamp(stamp, m_settings, Transport()));
    // Its own open and check, then the transfer's.
    EXPECT_EQ(Journal(), (Lines{"note board open", "note board check", "note board open", "note board check",
                                I2c("read", 0xB80100, "240115103000")}));
    Bus().unplug_all();
    EXPECT_FALSE(Adjuster().Load(m_settings));
}

REGISTER_TRANSLATOR_VARIANTS(AdjusterTest);

}  // namespace
}  // namespace reg::testing
