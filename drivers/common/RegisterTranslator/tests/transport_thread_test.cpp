/*
 * Runs transfers, definition sends and dump opening and closing on four threads at once and checks
 * that none of them is torn. The threads share one transport and count their failures in an
 * atomic. After the joins the main thread looks through the journal and the dump file, which by
 * then no other thread changes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tq/temp_folder.h"
#include "translator_fixture.h"

namespace reg::testing {
namespace {

class TransportThreadTest : public TranslatorTest
{
};

// Two threads transfer, a third sends definitions, a fourth opens, writes
// and closes the dump: every transfer is whole and every dump line too.
TEST_P(TransportThreadTest, TransfersAndDumpUnderLoad)
{
    constexpr int kRounds = 40;
    ASSERT_TRUE(Load("groups.def"));
    const tq::testing::temp_folder folder("regtrans threads");
    const auto dump = folder / "dump.txt";
    CRegisterTranslatorConfig settings;
    std::atomic<int> failures{0};

    // Each transfer thread has its own address and fill byte, so bytes mixed in from the other
    // thread show up as a wrong value.
    const auto transfers = [&](std::uint32_t address, std::uint8_t fill) {
        const std::vector<std::uint8_t> bytes(16, fill);
        std::vector<std::uint8_t> back(16);
        for (int i = 0; i < kRounds; ++i) {
            if (!Transport().Write(address, bytes.data(), 16, settings)) ++failures;
            if (!Transport().Read(address, back.data(), 16, settings) || back != bytes) ++failures;
        }
    };
    std::thread first(transfers, 0x1000, 0x11);
    std::thread second(transfers, 0x2000, 0x22);
    std::thread sender([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!Translator().SendDefinition(0)) ++failures;
        }
    });
    std::thread dumper([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!Transport().OpenDumpFile(dump.c_str(), 1)) ++failures;
            const char line[] = "#WAIT:12345\n";
            Transport().WriteDump(line, sizeof line - 1, 1);
            Transport().CloseDumpFile();
        }
        // One more open after the rounds gives the main thread a file to close. Opening empties
        // the dump, so it ends up with just what is written from here on.
        Transport().OpenDumpFile(dump.c_str(), 1);
    });
    first.join();
    second.join();
    sender.join();
    dumper.join();
    ASSERT_TRUE(Transport().CloseDumpFile());
    EXPECT_EQ(failures, 0);

    std::size_t whole = 0;
    for (const auto& entry : JournalEntries()) {
        if (entry.kind != tq::usb::journal_kind::i2c) continue;
        // The sender's definition writes are in the journal too; the address picks out the two
        // transfer threads.
        if (entry.address == 0x1000 || entry.address == 0x2000) {
            EXPECT_EQ(entry.data, std::vector<std::uint8_t>(16, entry.address == 0x1000 ? 0x11 : 0x22));
            ++whole;
        }
    }
    // Two threads, 40 rounds, one write and one read in each: 160 transfers, none lost or split.
    EXPECT_EQ(whole, 4u * kRounds);
    std::ifstream lines(dump);
    const std::regex form(R"(ICF_FILE    [0-9a-f]{2}h    [0-9a-f]{8}    \d    \d|#WAIT:12345)");
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, form)) << line;
}

REGISTER_TRANSLATOR_VARIANTS(TransportThreadTest);

}  // namespace
}  // namespace reg::testing
