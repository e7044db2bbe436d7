/*
 * Exercises the entries of the send queue, first as plain data and then against a simulated board.
 * AddByte gathers masked bytes into one contiguous run, and Send writes that run, reading the
 * device first when some bits are not covered by a mask. Wait entries go through the same Send
 * call but only pause and leave a note. The board tests compare the journal of transfers, what the
 * observer was told, and the text dump that a send writes while a dump file is open.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RegisterTranslator/SendQueue.h"
#include "oniutil_testing/capture_log_writer.h"
#include "tq/temp_folder.h"
#include "translator_fixture.h"

namespace reg::testing {
namespace {

// The seven cases of AddByte, each from a fresh entry holding A (mask 0x0F).
TEST(SendQueueEntry, AddByteCases)
{
    constexpr std::uint64_t A = 0x1000;
    struct Case
    {
        const char* what;
        // In order: address, mask, value, and whether the entry may grow by a byte.
        std::vector<std::tuple<std::uint64_t, std::uint8_t, std::uint8_t, bool>> adds;
        bool result;
        std::uint64_t start;
        std::vector<std::uint8_t> bytes;
    };
    // A refused add must leave the run as it was. Mask 0x18 shares bit 3 with 0x0F and is refused,
    // while mask 0xF0 shares none, so 0x05 and 0xA0 become 0xA5. Growth works only at the two ends
    // of the run and only with the flag set; filling free bits of a byte already held does not
    // need it.
    const std::vector<Case> cases{
        {"empty entry, no extending", {}, true, A, {0x05}},
        {"masks overlap", {{A, 0x18, 0xFF, true}}, false, A, {0x05}},
        {"same byte, other bits", {{A, 0xF0, 0xA0, false}}, true, A, {0xA5}},
        {"next byte without extending", {{A + 1, 0xFF, 0x11, false}}, false, A, {0x05}},
        {"next byte", {{A + 1, 0xFF, 0x11, true}}, true, A, {0x05, 0x11}},
        {"byte before", {{A - 1, 0xFF, 0x22, true}}, true, A - 1, {0x22, 0x05}},
        {"inside the run",
         {{A + 1, 0x0F, 0x01, true}, {A + 2, 0xFF, 0x02, true}, {A + 1, 0xF0, 0x30, true}},
         true,
         A,
         {0x05, 0x31, 0x02}},
        {"inside the run, overlapping",
         {{A + 1, 0x0F, 0x01, true}, {A + 2, 0xFF, 0x02, true}, {A + 1, 0x01, 0, true}},
         false,
         A,
         {0x05, 0x01, 0x02}},
        {"far away", {{A + 5, 0xFF, 0x11, true}}, false, A, {0x05}},
    };
    for (const Case& c : cases) {
        CSendRegisterData entry;
        ASSERT_TRUE(entry.AddByte(A, 0x0F, 0x05, false)) << c.what;
        bool result = true;
        // Only the last add decides the result, so the earlier adds of a row are merely set-up. A
        // row without adds keeps true and tests the first AddByte alone.
        for (const auto& [address, mask, value, extend] : c.adds) result = entry.AddByte(address, mask, value, extend);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(entry.GetStartAddress(), c.start) << c.what;
        EXPECT_EQ(std::vector<std::uint8_t>(entry.GetData(), entry.GetData() + entry.GetSize()), c.bytes) << c.what;
    }
}

TEST(SendQueueEntry, FrontInsertionBuildsTheSameRun)
{
    CSendRegisterData forward;
    CSendRegisterData backward;
    // Forward adds 0x100, 0x101, 0x102 and backward adds the same bytes from 0x102 down, each in
    // front of the last. The first add needs no extend flag because the entry is still empty.
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(forward.AddByte(0x100 + i, 0xFF, static_cast<std::uint8_t>(i), i != 0));
        EXPECT_TRUE(backward.AddByte(0x102 - i, 0xFF, static_cast<std::uint8_t>(2 - i), i != 0));
    }
    EXPECT_EQ(forward.GetStartAddress(), backward.GetStartAddress());
    EXPECT_EQ(std::vector<std::uint8_t>(forward.GetData(), forward.GetData() + 3),
              std::vector<std::uint8_t>(backward.GetData(), backward.GetData() + 3));
    EXPECT_EQ(CSendRegisterData().GetData(), nullptr);
}

TEST(SendQueueEntry, FillUnmaskedBits)
{
    CSendRegisterData entry;
    entry.AddByte(0x100, 0x0F, 0x05, false);
    entry.AddByte(0x101, 0xFF, 0x11, true);
    // Byte 0x100 holds 0x05 under mask 0x0F, so it takes only the upper four bits of 0xA0 and
    // becomes 0xA5; the part of 0x1A0 above eight bits is dropped. Byte 0x101 is fully masked and
    // stays, and 0x200 lies outside the run.
    entry.FillUnmaskedBits({{0x100, 0x1A0}, {0x101, 0xFF}, {0x200, 0xFF}});
    EXPECT_EQ(std::vector<std::uint8_t>(entry.GetData(), entry.GetData() + 2), (std::vector<std::uint8_t>{0xA5, 0x11}));
}

class SendQueueTest : public TranslatorTest
{
protected:
    std::filesystem::path DumpPath() const { return m_folder / "def dump.txt"; }
    static std::string Contents(const std::filesystem::path& path)
    {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }
    CRegisterTranslatorConfig m_settings;

private:
    tq::testing::temp_folder m_folder{"regtrans queue"};
};

TEST_P(SendQueueTest, FullMasksAreWrittenWithoutRead)
{
    CSendRegisterData entry;
    entry.AddByte(0x100, 0xFF, 0x12, false);
    entry.AddByte(0x101, 0xFF, 0x34, true);
    EXPECT_TRUE(entry.Send(Transport(), m_settings, &recorder));
    EXPECT_EQ(Journal(), (std::vector<std::string>{I2c("write", 0x100, "1234")}));
    ASSERT_EQ(recorder.written.size(), 1u);
    EXPECT_EQ(recorder.written[0].first, 0x100u);
}

TEST_P(SendQueueTest, PartialMasksMergeWithTheDevice)
{
    const std::uint8_t current[2] = {0xA0, 0xFF};
    Board().set_register(0x100, current);
    CSendRegisterData entry;
    entry.AddByte(0x100, 0x0F, 0x05, false);
    entry.AddByte(0x101, 0xFF, 0x00, true);
    EXPECT_TRUE(entry.Send(Transport(), m_settings, nullptr));
    // One read covers the whole run although only its first byte is partial: (0xA0 & 0xF0) | 0x05
    // gives 0xA5, and the full mask on the second byte replaces 0xFF with 0x00.
    EXPECT_EQ(Journal(), (std::vector<std::string>{I2c("read", 0x100, "a0ff"), I2c("write", 0x100, "a500")}));
}

// Write-only registers cannot be read: the queued bytes still go out.
TEST_P(SendQueueTest, FailedMergeReadStillWrites)
{
    oniutil::testing::CaptureLogWriter log;
    // The minimum severity is log state shared by the whole process, so it is set back to none at
    // the end to keep later tests quiet.
    xnLogSetMaskMinSeverity(GetParam().transportLogMask, XN_LOG_WARNING);
    Board().add_i2c_fault(
        sim::i2c_fault::to_range(static_cast<std::uint16_t>(Slave()), 0x100, 0x100, sim::i2c_fault::direction::reads));
    CSendRegisterData entry;
    entry.AddByte(0x100, 0x0F, 0x05, false);
    // With no device value to merge, the bits outside the mask go out as zero, hence 05.
    EXPECT_TRUE(entry.Send(Transport(), m_settings, nullptr));
    EXPECT_EQ(Journal(), (std::vector<std::string>{I2c("read", 0x100, "", 1), "note client log: [ERR] USB I2C Read Err",
                                                   I2c("write", 0x100, "05")}));
    EXPECT_EQ(log.MessagesOf(GetParam().transportLogMask).size(), 1u);
    xnLogSetMaskMinSeverity(GetParam().transportLogMask, XN_LOG_SEVERITY_NONE);
}

TEST_P(SendQueueTest, FailedWriteFailsTheEntry)
{
    Board().add_i2c_fault(sim::i2c_fault::every_transaction(sim::i2c_fault::direction::writes));
    CSendRegisterData entry;
    entry.AddByte(0x100, 0xFF, 0x05, false);
    EXPECT_FALSE(entry.Send(Transport(), m_settings, &recorder));
    EXPECT_TRUE(recorder.written.empty());
    // An entry without bytes succeeds even while each write is made to fail, because it has
    // nothing to transfer.
    EXPECT_TRUE(CSendRegisterData().Send(Transport(), m_settings, &recorder));
}

TEST_P(SendQueueTest, DumpLines)
{
    const auto path = DumpPath();
    ASSERT_TRUE(Transport().OpenDumpFile(path.c_str(), 1));
    CSendRegisterData field;
    // The dump gives value, address, lowest bit and width for each run of mask bits. Mask 0x3C
    // covers bits 2 to 5, so 0x14 is shown shifted down as 5 with width 4; mask 0x81 has two
    // separate runs and takes two lines.
    field.AddByte(0x12345, 0x3C, 0x14, false);
    CSendRegisterData twoBits;
    twoBits.AddByte(0x12346, 0x81, 0x81, false);
    CSendWaitData wait(0);
    EXPECT_TRUE(field.Send(Transport(), m_settings, nullptr));
    EXPECT_TRUE(twoBits.Send(Transport(), m_settings, nullptr));
    EXPECT_TRUE(wait.Send(Transport(), m_settings, nullptr));
    ASSERT_TRUE(Transport().CloseDumpFile());
    EXPECT_EQ(Contents(path),
              "ICF_FILE    05h    00012345    2    4\n"
              "ICF_FILE    01h    00012346    0    1\n"
              "ICF_FILE    01h    00012346    7    1\n"
              "#WAIT:0\n");
    EXPECT_EQ(Journal().back(), "note wait 0 ms");
}

TEST_P(SendQueueTest, WaitEntryWaitsAndLogs)
{
    CSendWaitData wait(30);
    const auto start = tq::clock::now();
    EXPECT_TRUE(wait.Send(Transport(), m_settings, nullptr));
    EXPECT_GT(tq::clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(Journal(), (std::vector<std::string>{"note wait 30 ms"}));
}

// A dump that cannot be written tells the debugger output, and only that.
TEST_P(SendQueueTest, DumpWriteErrorGoesToDebuggerOutput)
{
    // On Linux this device opens normally but refuses the data with a full-disk error, so the
    // failure appears only when a line is written.
    ASSERT_TRUE(Transport().OpenDumpFile("/dev/full", 1));
    // The same open dump serves both passes, so the variable has to be looked up again at the time
    // of the error. Ending with false leaves it unset for later tests.
    for (const bool debugOutput : {true, false}) {
        if (debugOutput) {
            ::setenv("TQ_DEBUG_OUTPUT", "1", 1);
        } else {
            ::unsetenv("TQ_DEBUG_OUTPUT");
        }
        CSendRegisterData entry;
        entry.AddByte(0x100, 0x81, 0x81, false);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(entry.Send(Transport(), m_settings, nullptr));
        EXPECT_TRUE(CSendWaitData(0).Send(Transport(), m_settings, nullptr));
        const std::string errors = ::testing::internal::GetCapturedStderr();
        // The first bit run fails, the second of that byte is skipped.
        EXPECT_EQ(errors, debugOutput ? "Def file write errorDef file write error" : "");
    }
    EXPECT_TRUE(Transport().CloseDumpFile());
}

REGISTER_TRANSLATOR_VARIANTS(SendQueueTest);

}  // namespace
}  // namespace reg::testing
