/*
 * Tests the layer below the translator: I2C transfers with their slave choice, count limits and
 * send modes, device waits, the dump file, single registers through CRegData and long board
 * transfers in pieces. Outcomes are checked from several sides: the return value, the bus journal,
 * the client log kept by the access object, and the board's registers. The dump tests open, write
 * and close through the transport and then read the file back from disk.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RegisterTranslator/RegData.h"
#include "icf/IcfStatus.h"
#include "tq/temp_folder.h"
#include "translator_fixture.h"

namespace reg::testing {
namespace {

class TransportTest : public TranslatorTest
{
protected:
    // Everything except send_mode keeps its default value.
    CRegisterTranslatorConfig Settings(std::uint32_t sendMode)
    {
        CRegisterTranslatorConfig settings;
        settings.send_mode = sendMode;
        return settings;
    }
    // Names with a blank, as users' paths have.
    std::filesystem::path TempFile(const char* name) const { return m_folder / name; }

private:
    tq::testing::temp_folder m_folder{"regtrans dump"};
};

TEST_P(TransportTest, SlaveFromAddressBits)
{
    const auto settings = Settings(3);
    const std::uint8_t byte = 0x5A;
    // No slave 0x1A answers on the board: the transfer reaches it and fails.
    EXPECT_FALSE(Transport().Write(0x1A00001234ull, &byte, 1, settings));
    // Bits 32 to 39 name the slave: 0x1A00001234 splits into slave 0x1A and address 0x1234. Here
    // those bits are 0, which selects the default slave, and the ones set in bits 40 to 55 have no
    // effect.
    EXPECT_TRUE(Transport().Write(0xFFFF0000001234ull, &byte, 1, settings));
    EXPECT_EQ(Journal(),
              (std::vector<std::string>{"i2c write 1a 00001234 1 5a", "note client log: [ERR] USB I2C Write Err",
                                        I2c("write", 0x1234, "5a")}));
    EXPECT_EQ(Transport().GetDefaultSlave(), Slave());
    EXPECT_EQ(Transport().GetSensorSlave(), 0x20u);
    EXPECT_EQ(Transport().GetSlaveTable(1).size(), GetParam().slaveTableSize);
    EXPECT_EQ(Transport().GetSlaveTable(2).size(), GetParam().slaveTableSize);
}

// Counts outside 1..256 never reach the board; 256 does, and the client
// library refuses it as it refuses every transfer above 255 bytes.
TEST_P(TransportTest, ReadCounts)
{
    const auto settings = Settings(3);
    std::uint8_t buffer[300] = {};
    EXPECT_FALSE(Transport().Read(0x100, buffer, 0, settings));
    EXPECT_FALSE(Transport().Read(0x100, buffer, 257, settings));
    EXPECT_TRUE(Journal().empty());
    // No log line either, so these counts were refused before the client library was called.
    EXPECT_TRUE(Access().ClientLogLines().empty());
    EXPECT_FALSE(Transport().Read(0x100, buffer, 256, settings));
    EXPECT_EQ(Access().ClientLogLines(), (std::vector<std::string>{"[ERR] USB I2C Read Err"}));
    EXPECT_TRUE(Transport().Read(0x100, buffer, 255, settings));
}

// send_mode 0 and 1 open the board before each transfer; 2 and 3 go
// straight to it.
TEST_P(TransportTest, SendModesWithAbsentBoard)
{
    // With no board the modes fail at different steps, and the client log shows which: the open
    // for 0 and 1, the write itself for 2 and 3.
    Bus().unplug_all();
    const std::uint8_t byte = 1;
    for (std::uint32_t mode : {0u, 1u}) {
        EXPECT_FALSE(Transport().Write(0x100, &byte, 1, Settings(mode)));
    }
    EXPECT_EQ(Access().ClientLogLines(), (std::vector<std::string>{"[ERR] USB Open Err", "[ERR] USB Open Err"}));
    for (std::uint32_t mode : {2u, 3u}) {
        EXPECT_FALSE(Transport().Write(0x100, &byte, 1, Settings(mode)));
    }
    EXPECT_EQ(Access().ClientLogLines().back(), "[ERR] USB I2C Write Err");
    // The log keeps growing: two open errors and two write errors.
    EXPECT_EQ(Access().ClientLogLines().size(), 4u);
}

TEST_P(TransportTest, ClientLogOnlyWhileBound)
{
    const auto settings = Settings(3);
    std::uint8_t byte = 1;
    // Every transaction fails, so each call below has an error to log whenever the log is bound.
    Board().add_i2c_fault(sim::i2c_fault::every_transaction());
    // Unbinding silences the log but not the failure: the same calls return false in both halves.
    Access().BindClientLog(false);
    EXPECT_FALSE(Transport().Write(0x100, &byte, 1, settings));
    EXPECT_FALSE(Transport().Read(0x100, &byte, 1, settings));
    EXPECT_TRUE(Access().ClientLogLines().empty());
    Access().BindClientLog(true);
    EXPECT_FALSE(Transport().Write(0x100, &byte, 1, settings));
    EXPECT_FALSE(Transport().Read(0x100, &byte, 1, settings));
    EXPECT_EQ(Access().ClientLogLines(),
              (std::vector<std::string>{"[ERR] USB I2C Write Err", "[ERR] USB I2C Read Err"}));
}

TEST_P(TransportTest, WaitDevice)
{
    // A slow clock: a loaded machine's scheduling delays stay far below the
    // listed wait when counted in project time.
    const tq::clock::scoped_scale slow_clock(10.0);
    auto settings = Settings(3);
    const auto start = tq::clock::now();
    Transport().WaitDevice(0x100, settings);
    // The second field is the wait in milliseconds, looked up by address. 0x200 is not listed and
    // returns at once, as does the empty list above; 0x100 has to wait.
    settings.dev_wait_list = {{0x100, 40, 900}, {0x100, 900, 900}};
    Transport().WaitDevice(0x200, settings);
    // Both limits count from the same start, so this upper one covers the two calls that must not
    // wait.
    EXPECT_LT(tq::clock::now() - start, std::chrono::milliseconds(40));
    Transport().WaitDevice(0x100, settings);
    EXPECT_GE(tq::clock::now() - start, std::chrono::milliseconds(40));
}

TEST_P(TransportTest, DumpFileStatuses)
{
    const auto path = TempFile("def dump.txt");
    // Old contents show that opening empties an existing file, before anything is written.
    std::ofstream(path) << "old contents";
    EXPECT_TRUE(Transport().OpenDumpFile(path.c_str(), 1));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    // The file was opened with mask 1, and kind 2 shares no bit with it: the text is left out, yet
    // the call succeeds. Just "line\n" reaches the file.
    EXPECT_TRUE(Transport().WriteDump("abc\n", 4, 2));
    EXPECT_TRUE(Transport().WriteDump("line\n", 5, 1));
    EXPECT_TRUE(Transport().CloseDumpFile());
    EXPECT_FALSE(Transport().CloseDumpFile());
    EXPECT_EQ(Transport().LastDumpStatus(), icf_status::kNoFileOpen);
    // Writing without an open dump counts as success, so callers need not ask first whether one is
    // open.
    EXPECT_TRUE(Transport().WriteDump("x", 1, 1));
    std::stringstream contents;
    contents << std::ifstream(path).rdbuf();
    EXPECT_EQ(contents.str(), "line\n");

    EXPECT_FALSE(Transport().OpenDumpFile(nullptr, 1));
    EXPECT_EQ(Transport().LastDumpStatus(), icf_status::kNoInput);
    // A refused open leaves the system's reason in errno.
    EXPECT_FALSE(Transport().OpenDumpFile(path.parent_path().c_str(), 1));
    // The path is the temporary folder itself, and a directory cannot be opened for writing.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(Transport().LastDumpStatus(), icf_status::kFileNotCreated);
    // The refused open leaves the mask at 0, although 1 was asked for.
    EXPECT_EQ(Transport().GetDumpMask(), 0u);
    EXPECT_FALSE(Transport().OpenDumpFile(TempFile("missing/dump.txt").c_str(), 1));
    EXPECT_EQ(errno, ENOENT);
    const auto fifo = TempFile("dump fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without a reader: refused at once, not waited for.
    EXPECT_FALSE(Transport().OpenDumpFile(fifo.c_str(), 1));
    // This is what a non-blocking open for writing gives on a FIFO that nobody reads; a blocking
    // open would hang the test here.
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(Transport().LastDumpStatus(), icf_status::kFileNotCreated);
}

// A standard stream written into a file as a shell's `> file` (O_TRUNC) or
// `>> file` (O_APPEND) leaves it, for the scope.
class StandardStreamInto
{
public:
    StandardStreamInto(std::FILE* stream, const std::filesystem::path& file, int flags)
        : m_stream(stream), m_saved(::dup(::fileno(stream)))
    {
        // Text buffered before the scope still goes to the old target, not into the file.
        std::fflush(m_stream);
        // Without O_APPEND the position in the file belongs to the open description, which dup2
        // shares with the stream's descriptor.
        const int opened = ::open(file.c_str(), O_WRONLY | O_CREAT | flags, 0644);
        ::dup2(opened, ::fileno(m_stream));
        ::close(opened);
    }
    ~StandardStreamInto()
    {
        // Buffered text belongs to the file, so it has to leave before the old descriptor is put
        // back.
        std::fflush(m_stream);
        ::dup2(m_saved, ::fileno(m_stream));
        ::close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StandardStreamInto(const StandardStreamInto&) = delete;
    StandardStreamInto& operator=(const StandardStreamInto&) = delete;

private:
    std::FILE* m_stream;
    // Duplicate of the stream's original descriptor, held so that the destructor can put it back.
    int m_saved;
};

// A dump named as the standard output or error, which a shell sent into a
// file, continues that file: what the program printed before it stays (also
// when not flushed yet), and what it prints after follows the dump.
TEST_P(TransportTest, DumpIntoAStandardStreamContinuesIt)
{
    const auto out = TempFile("out.txt");
    struct Case
    {
        std::FILE* stream;
        // The name the dump is opened under. Two spellings name the stream, while out.string() is
        // the plain path of the file behind it and must be recognised as well.
        std::string name;
        int flags;
        const char* before;
    };
    const Case cases[] = {
        {stdout, "/dev/stdout", O_TRUNC, ""},
        {stdout, "/dev/stdout", O_APPEND, "there before\n"},
        {stdout, out.string(), O_TRUNC, ""},
        {stderr, "/proc/self/fd/2", O_TRUNC, ""},
    };
    for (const Case& c : cases) {
        std::ofstream(out) << c.before;
        // Results are kept and checked after the scope, because a gtest failure printed inside it
        // would land in the redirected file.
        bool opened = false;
        bool written = false;
        bool closed = false;
        {
            const StandardStreamInto redirected(c.stream, out, c.flags);
            // Deliberately not flushed: the dump has to push this text out first to keep the
            // order.
            std::fputs("printed first, ", c.stream);
            opened = Transport().OpenDumpFile(c.name.c_str(), 1);
            written = Transport().WriteDump("dumped\n", 7, 1);
            std::fputs("printed after\n", c.stream);
            closed = Transport().CloseDumpFile();
        }
        EXPECT_TRUE(opened && written && closed) << c.name;
        std::stringstream contents;
        contents << std::ifstream(out).rdbuf();
        // For the O_APPEND case this is "there before", "printed first, dumped" and "printed
        // after", each ending its line.
        EXPECT_EQ(contents.str(), std::string(c.before) + "printed first, dumped\nprinted after\n") << c.name;
    }
}

// The dump's name is a path text as every other file name: either separator.
TEST_P(TransportTest, DumpNameTakesEitherSeparator)
{
    std::filesystem::create_directory(TempFile("sub"));
    // Joining an empty name leaves a separator at the end, so the result is the folder, "/" and
    // "sub\dump.txt".
    const std::string name = TempFile("").string() + "sub\\dump.txt";
    ASSERT_TRUE(Transport().OpenDumpFile(name.c_str(), 1));
    EXPECT_TRUE(Transport().CloseDumpFile());
    EXPECT_TRUE(std::filesystem::is_regular_file(TempFile("sub") / "dump.txt"));
    // A backslash is an ordinary character in a Linux file name, so an unconverted name would have
    // created this file.
    EXPECT_FALSE(std::filesystem::exists(name));
}

// A transport destroyed with its dump open leaves no descriptor behind.
TEST_P(TransportTest, DestructionClosesTheDump)
{
    // Reading the directory takes a descriptor of its own; it is part of every count and cancels
    // out in the comparisons.
    const auto openDescriptors = [] {
        const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
        return std::distance(begin(entries), end(entries));
    };
    const auto before = openDescriptors();
    {
        // A separate transport, because the fixture's own one lives until TearDown.
        CPRICtrlCom transport(&Access(), GetParam());
        ASSERT_TRUE(transport.OpenDumpFile(TempFile("left open.txt").c_str(), 1));
        EXPECT_EQ(openDescriptors(), before + 1);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_P(TransportTest, RegDataOnTheBoardSlave)
{
    CRegData data(GetParam());
    data.board = &Access();
    data.address = 0x40700;
    data.count = 2;
    // Two bytes keep the low 16 bits: 0x12345 becomes 0x2345, stored low byte first as 45 23. The
    // third byte read back below stays 0, so nothing was written past the count.
    EXPECT_TRUE(data.Write(0x12345));
    EXPECT_EQ(data.value, 0x2345u);
    EXPECT_TRUE(data.valid);
    EXPECT_EQ(Board().register_bytes(0x40700, 3), (std::vector<std::uint8_t>{0x45, 0x23, 0x00}));
    EXPECT_TRUE(data.Read());
    EXPECT_EQ(data.value, 0x2345u);
    Board().add_i2c_fault(sim::i2c_fault::every_transaction());
    EXPECT_FALSE(data.Read());
    EXPECT_FALSE(data.valid);
    // A failed read clears valid but keeps the last value, so valid has to be looked at before
    // value is used.
    EXPECT_EQ(data.value, 0x2345u);
    EXPECT_EQ(Access().ClientLogLines(), (std::vector<std::string>{"[ERR] USB Read Err"}));
    Board().clear_i2c_faults();

    // Counts outside 1..4 would overrun the 4-byte buffer.
    MarkJournal();
    for (std::uint32_t count : {0u, 5u}) {
        data.count = count;
        // Set again in each round, so that the false below comes from the refused Read.
        data.valid = true;
        EXPECT_FALSE(data.Read());
        EXPECT_FALSE(data.valid);
        EXPECT_FALSE(data.Write(1));
    }
    EXPECT_TRUE(Journal().empty());
}

TEST_P(TransportTest, BoardDataInPieces)
{
    std::vector<std::uint8_t> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    EXPECT_TRUE(Access().WriteBoardData(0x1000, bytes.data(), 300));
    std::vector<std::uint8_t> back(300);
    EXPECT_TRUE(Access().ReadBoardData(Slave(), 0x1000, back.data(), 300));
    EXPECT_EQ(back, bytes);
    const auto entries = JournalEntries();
    // 300 bytes go as 255 + 45, once for the write and once for the read, which makes four
    // entries; the second starts at 0x1000 + 255 = 0x10FF.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].data.size(), 255u);
    EXPECT_EQ(entries[1].address, 0x1000u + 255);
}

REGISTER_TRANSLATOR_VARIANTS(TransportTest);

}  // namespace
}  // namespace reg::testing
