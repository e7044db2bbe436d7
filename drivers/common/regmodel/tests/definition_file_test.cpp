/*
 * Checks how register definition files are loaded, saved and coded, down to the exact bytes and
 * error messages. The fixture gives each test its own folder, item list and message sink: Read
 * puts a text into in.def and loads it, Written saves the list to out.def and returns the bytes. A
 * round trip is therefore Read, Written and a load of out.def, which replaces the same list. The
 * sink keeps its messages until a test clears it, so tests that count messages clear it before
 * each attempt. The two tests that run out of memory do so in a child process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>


#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "recording_sink.h"
#include "regmodel/DefinitionCoding.h"
#include "regmodel/DefinitionFile.h"
#include "regmodel/FileLines.h"
#include "regmodel/RegisterItemRules.h"
#include "regmodel/VoltageItem.h"
#include "source_paths.h"
#include "tessera/testing/memory_limit.h"
#include "tq/file_size_limit.h"
#include "tq/sanitizer_build.h"
#include "tq/temp_folder.h"

namespace {

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened gives an empty string, so
// it shows up as a mismatch in the comparison.
std::string Bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// "%-32s %10s %-51s //%s" and the line end.
std::string RegisterLine(const std::string& name, const std::string& value, const std::string& address,
                         const std::string& comment = "")
{
    // Each text must fit its column, since the padding is an unsigned difference. The columns and
    // their blanks take 32 + 1 + 10 + 1 + 51 = 95 characters, so " //" starts at offset 95 and a
    // line without a comment is 100 bytes long.
    return name + std::string(32 - name.size(), ' ') + " " + std::string(10 - value.size(), ' ') + value + " " +
           address + std::string(51 - address.size(), ' ') + " //" + comment + "\r\n";
}

std::string Fixture(const char* name)
{
    return std::string(REGMODEL_FIXTURES) + "/" + name;
}

// Reads `text` (LF line ends become CR LF) as a .def file.
class DefinitionFileTest : public ::testing::Test
{
protected:
    bool Read(const std::string& text)
    {
        std::string crlf;
        for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // The slave address 0x20 is given by the caller, not by the file; LineKinds checks that it
        // reaches the items.
        return reg::ReadDefinitionFile(0x20, folder.write("in.def", crlf).c_str(), list, &sink);
    }

    std::string Written()
    {
        const auto path = folder / "out.def";
        // A non-fatal check, because ASSERT_TRUE can only be used in a function that returns void.
        // After a failed save the bytes returned here normally fail the caller's comparison too.
        EXPECT_TRUE(reg::WriteDefinitionFile(path.c_str(), list, &sink));
        return Bytes(path);
    }

    const reg::CRegisterItem& Item(std::size_t i) const { return list.Item(i); }

    tq::testing::temp_folder folder;
    reg::CRegisterItemList list;
    RecordingSink sink;
};

TEST_F(DefinitionFileTest, LineKinds)
{
    // One line of each sort, nine in all, and each must give an item, even the blank one. The
    // HIADDRESS line stands before the registers because it supplies the upper half of the short
    // addresses after it.
    ASSERT_TRUE(
        Read("   \n"
             "// note\n"
             "HIADDRESS 0012 // high\n"
             "#wait: 20\n"
             "WASTEFRAMES // skip\n"
             "[SECTION]\n"
             "REG 5 0034 0 8\n"
             "VDD 800 0001 0 8 0002 0 4 // # VDD 1.0 3.3 400 0\n"
             "NOTV 1 0003 0 8 // ## not a voltage\n"));
    // In the order of the lines above. The last two differ only through their comments: "# VDD
    // ..." makes a voltage register of kind 2, while "## ..." leaves a plain register of kind 1.
    const std::uint32_t kinds[] = {0, 5, 3, 4, 5, 0, 1, 2, 1};
    ASSERT_EQ(list.GetCount(), std::size(kinds));
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        EXPECT_EQ(Item(i).GetKind(), kinds[i]) << i;
        EXPECT_TRUE(Item(i).TestAttribute(reg::kVisible));
        EXPECT_EQ(Item(i).GetSlaveAddress(), 0x20u);
    }
    EXPECT_EQ(Item(1).GetName(true), "//");
    EXPECT_EQ(Item(1).GetComment(true), "note");
    EXPECT_EQ(Item(2).GetName(true), "HIADDRESS 0012");
    EXPECT_EQ(Item(2).GetAddress(0)->GetAddress(), 0x00120000u);
    EXPECT_EQ(Item(3).GetValue(), 20u);
    // 0034 has only the lower half, so 0012 from the HIADDRESS line is put above it.
    EXPECT_EQ(Item(6).GetAddress(0)->GetAddress(), 0x00120034u);
    EXPECT_EQ(Item(6).GetValue(), 5u);
    ASSERT_NE(Item(7).GetVoltageItem(), nullptr);
    // (800 - 0) / 400 is exactly 2.0 in binary floating point, so a plain equality is enough.
    EXPECT_EQ(Item(7).GetVoltageItem()->GetVoltage(), 2.0);
}

TEST_F(DefinitionFileTest, ContinuationLines)
{
    // A "//." line adds a text to the item before it. The first one has no item before it and is
    // dropped; the last shows that a blank between the slashes and the dot is allowed. What
    // follows the dot is kept as it is, leading blank included.
    const std::string text =
        "  //. bit 0: dropped at the top\n"
        "REG 5 0034 0 8\n"
        "  //. bit 0: enable\n"
        "// .x\n";
    ASSERT_TRUE(Read(text));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(Item(0).GetTextCount(true), 2u);
    EXPECT_EQ(Item(0).GetText(true, 0), " bit 0: enable");
    EXPECT_EQ(Item(0).GetText(true, 1), "x");
    // The last 9 starts a second address that has no bit position or length, so the line is
    // refused.
    EXPECT_FALSE(Read(text + "REG2 1 0035 0 8 9\n"));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "line:5\nREG2 1 0035 0 8 9\nFormat Err.");  // the dropped line counts
}

TEST_F(DefinitionFileTest, Addresses)
{
    struct Case
    {
        const char* text;
        std::uint32_t address;
    };
    // Up to four digits are a lower half, completed by the HIADDRESS in force or by zero; five or
    // more are a whole address, so 56789 stays 0x00056789 in spite of the HIADDRESS. Neither the
    // case of the keyword nor a 0x in front changes the result.
    const Case cases[] = {
        {"HIADDRESS 0012\nR 5 0034 0 8\n", 0x00120034},
        {"HIADDRESS 0012\nR 5 12345678 0 8\n", 0x12345678},
        {"HIADDRESS 0012\nR 5 34 0 8\n", 0x00120034},
        {"HIADDRESS 0012\nR 5 56789 0 8\n", 0x00056789},
        {"hiaddress 1\nR 5 0034 0 8\n", 0x00010034},
        {"HIADDRESS 0x12\nR 5 0x34 0 8\n", 0x00120034},
        {"R 5 0034 0 8\n", 0x00000034},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Read(c.text)) << c.text;
        // The register is the last line of each text, so the last item is the one to check with or
        // without a HIADDRESS line before it.
        EXPECT_EQ(Item(list.GetCount() - 1).GetAddress(0)->GetAddress(), c.address) << c.text;
    }
}

TEST_F(DefinitionFileTest, FormatErrorsGiveTheLineAndLeaveTheListEmpty)
{
    struct Case
    {
        const char* bad;
    };
    // Most cases lie just past a limit: bit position 8, bit length 0 or 9, a wait of 2147483648.
    // The two V lines have comments that CVoltageItem::Parse turns down, the first for want of a
    // lone "#", the second with four fields instead of six.
    const Case cases[] = {
        {"R 5 123456789 0 8"},  // nine digits
        {"HIADDRESS 10000"},
        {"HIADDRESS"},
        {"HIADDRESS 12G"},
        {"#WAIT:-1"},
        {"#WAIT:4294967296"},
        {"#WAIT:2147483648"},
        {"R 5 0034 8 8"},
        {"R 5 0034 0 0"},
        {"R 5 0034 0 9"},
        {"R 5 0034 0"},
        {"R 5 0034 0 8 0035"},
        {"R 5 0034 0 8 0035 0 8 0036 0 8 0037 0 8 0038 0 8"},  // 40 bits
        {"R 5 00G4 0 8"},                                      // no number: never register 0
        {"R 5 0034 x 8"},
        {"R 5 0034 0 8x"},
        {"R 5 0034 -1 8"},
        {"V 800 0001 0 8 // #VDD 1.0 3.3 400 0"},
        {"V 800 0001 0 8 // # VDD 1.0 3.3"},
        {"GAIN 0x1A 0034 0 8"},  // value texts that are no number in their base
        {"R 1,5 0034 0 8"},
        {"R 12O 0034 0 8"},
        {"R 0AH 0034 0 8"},
        {"R 1Gh 0034 0 8"},
        {"R -s 0034 0 8"},
    };
    for (const Case& c : cases) {
        // Each case has to bring exactly one message of its own, so the one from the case before
        // must go.
        sink.messages.clear();
        EXPECT_FALSE(Read(std::string("// first\nR 1 0010 0 8\n") + c.bad + "\nR 2 0011 0 8\n")) << c.bad;
        EXPECT_TRUE(list.IsEmpty()) << c.bad;
        ASSERT_EQ(sink.messages.size(), 1u) << c.bad;
        EXPECT_EQ(sink.messages[0].kind, 2);
        EXPECT_EQ(sink.messages[0].style, 0x40010u);
        EXPECT_EQ(sink.messages[0].text, std::string("line:3\n") + c.bad + "\nFormat Err.");
    }
}

TEST_F(DefinitionFileTest, AcceptedEdges)
{
    // The allowed side of the limits: the longest wait, and four portions of 8 bits that fill 32
    // exactly. Tabs and the double-byte space 0x81 0x40 separate fields as blanks do. The literal
    // is split after \x40 because the digit 1 behind it would otherwise be read as part of the
    // escape.
    ASSERT_TRUE(
        Read("#WAIT:2147483647\n"
             "R 5 0034 0 8 0035 0 8 0036 0 8 0037 0 8\n"
             "R2\t7h\t0038 0 8\n"
             "R3\x81\x40"
             "1 0039 0 8\n"));
    EXPECT_EQ(Item(0).GetValue(), 0x7FFFFFFFu);
    EXPECT_EQ(reg::TotalBitLength(Item(1)), 32u);
    EXPECT_EQ(Item(2).GetName(true), "R2");
    EXPECT_EQ(Item(2).GetValue(), 7u);
    EXPECT_EQ(Item(3).GetName(true), "R3");
}

// A signed value that fits its bit fields survives load, save and load with
// the same value, and so sends the same byte; one outside stays too wide.
TEST_F(DefinitionFileTest, SignedValuesRoundTripInTheirBitCount)
{
    struct Case
    {
        const char* line;
        std::uint32_t value;
        const char* saved;
    };
    // The stored value is the bit pattern in the field's own width. In four bits 15 is 1111, which
    // saves as -1, and -8 is 1000, stored as 8. A bare "s" counts as 0.
    const Case cases[] = {
        {"C 15s 0020 0 4", 15, "-1s"},     {"C -1s 0020 0 4", 15, "-1s"}, {"C -8s 0020 0 4", 8, "-8s"},
        {"C -128s 0020 0 8", 0x80, "-128s"}, {"C s 0020 0 4", 0, "0s"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Read(std::string(c.line) + "\n")) << c.line;
        EXPECT_EQ(Item(0).GetValue(), c.value) << c.line;
        EXPECT_EQ(reg::FormatValueText(Item(0)), c.saved) << c.line;
        Written();
        // Loads what Written has just saved, so the saved text must lead to the same value as the
        // original line.
        ASSERT_TRUE(reg::ReadDefinitionFile(0x20, (folder / "out.def").c_str(), list, &sink)) << c.line;
        EXPECT_EQ(Item(0).GetValue(), c.value) << c.line;
        EXPECT_TRUE(reg::ValueFits(Item(0), Item(0).GetValue())) << c.line;
    }
    // Outside the bit fields as a signed number: too wide to send, and saved
    // as it was read, so the reloaded file is refused too.
    for (const char* line : {"C -9s 0020 0 4", "C -129s 0020 0 8"}) {
        ASSERT_TRUE(Read(std::string(line) + "\n")) << line;
        const std::uint32_t value = Item(0).GetValue();
        EXPECT_FALSE(reg::ValueFits(Item(0), value)) << line;
        Written();
        ASSERT_TRUE(reg::ReadDefinitionFile(0x20, (folder / "out.def").c_str(), list, &sink)) << line;
        EXPECT_EQ(Item(0).GetValue(), value) << line;
        EXPECT_FALSE(reg::ValueFits(Item(0), Item(0).GetValue())) << line;
    }
}

// Loading a file only reads it: a read-only file stays read-only.
TEST_F(DefinitionFileTest, LoadingLeavesTheFileModeAlone)
{
    const auto path = folder.write("ro.def", "R 1 0010 0 8\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(reg::ReadDefinitionFile(0x20, path.c_str(), list, &sink));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type from st_mode and leaves the permission bits that chmod set.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

// Files beyond any register definition file are refused with the reader's
// error before their lines and items take memory; one at the line limit reads.
// Past 4 GiB the size is compared whole, not as its low 32 bits.
TEST_F(DefinitionFileTest, FilesBeyondTheLimitsAreRefused)
{
    // Each newline is one empty line, so this text is one line over the limit and still far below
    // the byte limit.
    const auto lines = folder.write("lines.def", std::string(reg::CFileLines::kMaxLines + 1, '\n'));
    const auto big = folder.write("big.def", "R 1 0010 0 8\n");
    // Grows the file to one byte over the limit without having to build a text of that size in
    // memory.
    std::filesystem::resize_file(big, reg::CFileLines::kMaxFileBytes + 1);
    const auto huge = folder.sparse("huge.def", tq::testing::past_4_gib);
    for (const auto& path : {lines, big, huge}) {
        sink.messages.clear();
        EXPECT_FALSE(reg::ReadDefinitionFile(0, path.c_str(), list, &sink)) << path;
        ASSERT_EQ(sink.messages.size(), 1u) << path;
        EXPECT_EQ(sink.messages[0].text, path.string() + "\nFile could not be opened.");
    }
    // Exactly the limit: the newline at the end closes the last line and does not open another, so
    // the item count equals kMaxLines.
    const auto most = folder.write("most.def", std::string(reg::CFileLines::kMaxLines, '\n'));
    EXPECT_TRUE(reg::ReadDefinitionFile(0, most.c_str(), list, &sink));
    EXPECT_EQ(list.GetCount(), reg::CFileLines::kMaxLines);
}

// A file within the bounds whose items do not fit in memory (short comment
// lines make far larger items) fails its load as an unreadable file, with
// nothing kept, instead of ending the program. The read runs in a child whose
// address space may grow by less than the items take.
TEST_F(DefinitionFileTest, ItemsBeyondMemoryFailTheLoadWithItsMessage)
{
    if (tq::testing::sanitizer_build) {
        GTEST_SKIP() << "AddressSanitizer ends the process on an allocation beyond the limit instead of throwing";
    }
    std::string text = Bytes(Fixture("demo.def"));
    // 60 bytes with the line end. 262144 such lines are 15728640 bytes, which leaves room below
    // the 16 MiB file limit, so it is memory and not a file bound that stops the load.
    const std::string comment = "// " + std::string(55, 'c') + "\r\n";
    const std::size_t demoLines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // Fills up to the line limit, counting the demo lines already there.
    for (std::size_t i = demoLines; i < reg::CFileLines::kMaxLines; ++i) text += comment;
    ASSERT_LE(text.size(), reg::CFileLines::kMaxFileBytes);
    const auto path = folder.write("big.def", text);
    // In this style the child starts the test program again and runs the test from its beginning,
    // so it builds a fixture and a folder of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Results in the child's list and sink do not come back to this process, so the child sums
    // them up in its exit code: 0 only if the load failed, the one right message came and the list
    // is empty.
    EXPECT_EXIT(
        {
            tessera::testing::limit_memory_growth(std::size_t{96} << 20);
            const bool read = reg::ReadDefinitionFile(0x20, path.c_str(), list, &sink);
            const bool said = sink.messages.size() == 1 &&
                              sink.messages[0].text == path.string() + "\nFile could not be opened.";
            // _Exit skips the fixture's destructor: the child's own folder goes here.
            std::filesystem::remove_all(folder.path());
            std::_Exit(!read && said && list.GetCount() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DefinitionFileTest, MissingFileFolderOrFifoIsEntry200)
{
    // Opening a FIFO for reading normally waits until a writer appears, so this case also shows
    // that the load comes back instead of hanging.
    const auto fifo = folder / "a fifo.def";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The empty path belongs here too: its message starts directly with the line break.
    const std::string paths[] = {(folder / "missing.def").string(), folder.path().string(), fifo.string(), ""};
    for (const std::string& path : paths) {
        sink.messages.clear();
        EXPECT_FALSE(reg::ReadDefinitionFile(0, path.c_str(), list, &sink));
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].text, path + "\nFile could not be opened.");
        EXPECT_EQ(sink.messages[0].kind, 2);
    }
    // A null path has to fail like a missing file, and a null sink has to be tolerated while it
    // does.
    EXPECT_FALSE(reg::ReadDefinitionFile(0, nullptr, list, nullptr));  // no sink: nothing reported
}

TEST_F(DefinitionFileTest, WrittenForms)
{
    struct Case
    {
        const char* in;
        std::string out;
    };
    // Blank and section lines come back as they were, register lines are padded to columns. An
    // address whose upper half matches the HIADDRESS in force is cut to four digits; another one
    // is written with more than four, such as 340056, so that it reads back as a whole address.
    // The bit text gets 95 blanks to stand below the "//" of its register.
    const Case cases[] = {
        {"   \n", "\r\n"},
        {"WASTEFRAMES // skip\n", "WASTEFRAMES //skip\r\n"},  // kept, not only its comment
        {"WASTEFRAMES\t3\n", "WASTEFRAMES 3\r\n"},
        {"[QX]\n", "[QX]\r\n"},
        {"R 1 0034 0 8\n\t//. comment, not a bit text\n",
         RegisterLine("R", "1", "00000034 0 8") + "\t//. comment, not a bit text\r\n"},
        {"#wait: 20\n", "#wait: 20 //\r\n"},
        {"HIADDRESS 0012\nR 5 0034 0 8\n", "HIADDRESS 0012 //\r\n" + RegisterLine("R", "5", "0034 0 8")},
        {"HIADDRESS 0012\nR 5 00340056 0 8\n", "HIADDRESS 0012 //\r\n" + RegisterLine("R", "5", "340056 0 8")},
        {"R 5 00340056 0 8\n", RegisterLine("R", "5", "00340056 0 8")},
        {"R 5 0034 0 8 // c\n//. bit\n",
         RegisterLine("R", "5", "00000034 0 8", "c") + std::string(95, ' ') + " //. bit\r\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Read(c.in)) << c.in;
        EXPECT_EQ(Written(), c.out) << c.in;
    }
}

// With an address-high text of other than four digits a saved address must
// still read back where it was.
TEST_F(DefinitionFileTest, ShortAddressHighTextsRoundTrip)
{
    // Each HIADDRESS text stands for a number, so 12 means 0x0012. The S and T addresses have
    // upper halves equal to that number, or with the same digits in other places, such as 0010 and
    // 0100 against 1; cutting one of those by mistake would move the register.
    const char* inputs[] = {"HIADDRESS 12\nR 5 0034 0 8\nS 1 00120056 0 8\nT 1 00340001 0 8\n",
                            "HIADDRESS 1\nR 5 0034 0 8\nS 1 00100056 0 8\nT 1 01000001 0 8\n",
                            "HIADDRESS 00012\nR 5 0034 0 8\n"};
    for (const char* input : inputs) {
        ASSERT_TRUE(Read(input)) << input;
        // A copy is needed because loading out.def replaces the contents of list.
        const reg::CRegisterItemList first = list;
        const std::string written = Written();
        ASSERT_TRUE(reg::ReadDefinitionFile(0x20, (folder / "out.def").c_str(), list, &sink)) << written;
        ASSERT_EQ(list.GetCount(), first.GetCount());
        for (std::size_t i = 0; i < list.GetCount(); ++i) {
            // The HIADDRESS item has an address as well, so its upper half is compared along with
            // the registers.
            for (std::size_t p = 0; p < list.Item(i).GetAddressCount(); ++p) {
                EXPECT_EQ(list.Item(i).GetAddress(p)->GetAddress(), first.Item(i).GetAddress(p)->GetAddress())
                    << written;
            }
        }
    }
}

TEST_F(DefinitionFileTest, FormatAddressText)
{
    reg::CRegisterItem item;
    item.SetKind(reg::kRegisterLine);
    // The two portions have different upper halves, so at most one of them can be shortened by any
    // one address-high text.
    item.AddAddress(reg::CRegisterAddress(0x00120034, 0, 8));
    item.AddAddress(reg::CRegisterAddress(0x00340056, 1, 4));
    // 0012 matches the first portion only, the second keeps its upper half without leading zeros.
    // With no address-high text both are written with eight digits, and "12" works just as "0012"
    // does.
    EXPECT_EQ(reg::FormatAddressText(item, "0012"), "0034 0 8 340056 1 4");
    EXPECT_EQ(reg::FormatAddressText(item, ""), "00120034 0 8 00340056 1 4");
    EXPECT_EQ(reg::FormatAddressText(item, "12"), "0034 0 8 340056 1 4");
}

TEST_F(DefinitionFileTest, DemoFileGivesItsItemsAndItsWrittenForm)
{
    ASSERT_TRUE(reg::ReadDefinitionFile(0, Fixture("demo.def").c_str(), list, &sink));
    EXPECT_TRUE(sink.messages.empty());
    ASSERT_EQ(list.GetCount(), 25u);
    struct Expected
    {
        std::size_t index;
        const char* name;
        const char* valueText;
        const char* addressText;
    };
    // Picked by index to cover the suffixes h, u, s, w and r, the pair "hw", values without a
    // suffix, registers spread over several addresses and one with a full address of its own. The
    // gaps in the index are the other line kinds, some of which are checked below.
    const Expected expected[] = {
        {3, "STANDBY", "1h", "00120100 0 1"},
        {5, "PLL_MULT", "40u", "00120102 0 8"},
        {7, "GAIN_TRIM", "-3s", "00120204 0 4"},
        {8, "TEST_ROW", "5w", "00120205 4 4"},
        {9, "STATUS", "0r", "00120206 0 8"},
        {10, "FRAME_LEN", "1051", "00120300 0 8 00120301 0 8 00120302 0 8 00120303 0 4"},
        {11, "LINE_TIME", "100", "00120304 0 8"},
        {12, "MODE_SEL", "2hw", "00120305 0 2"},
        {14, "ANALOG_CTL", "7", "00340400 0 3"},
        {15, "FAR_REG", "9", "12345678 0 8"},
        {23, "TRIPLE", "70000", "00340410 0 8 00340411 0 8 00340412 0 4"},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(Item(e.index).GetName(true), e.name);
        EXPECT_EQ(reg::FormatValueText(Item(e.index)), e.valueText) << e.name;
        EXPECT_EQ(reg::FormatAddressText(Item(e.index), ""), e.addressText) << e.name;
    }
    EXPECT_EQ(Item(3).GetTextCount(true), 2u);
    EXPECT_EQ(Item(22).GetVoltageItem()->GetLabel(), "VANA_LABEL");
    EXPECT_EQ(Item(21).GetVoltageItem()->GetLabel(), "VDD_IO");
    EXPECT_EQ(Item(18).GetSourceText(), "WASTEFRAMES 2");
    // Compares the whole saved file with a stored one, so any change to padding, suffixes or
    // address forms shows here and needs a new fixture.
    EXPECT_EQ(Written(), Bytes(Fixture("demo.written.def")));
}

TEST_F(DefinitionFileTest, EncodedDemoReadsHiddenAndWritesBackByteForByte)
{
    reg::CRegisterItemList plain;
    ASSERT_TRUE(reg::ReadDefinitionFile(0, Fixture("demo.def").c_str(), plain, &sink));
    ASSERT_TRUE(reg::ReadDefinitionFile(0, Fixture("demo.encoded.def").c_str(), list, &sink));
    // The encoded file's header line becomes an item too, hence one more than in the plain file
    // and the shift by one in the loop.
    ASSERT_EQ(list.GetCount(), plain.GetCount() + 1);
    EXPECT_EQ(Item(0).GetComment(true), "TARN");
    for (std::size_t i = 0; i < plain.GetCount(); ++i) {
        const reg::CRegisterItem& hidden = Item(i + 1);
        const reg::CRegisterItem& visible = plain.Item(i);
        // Items from an encoded file lose the visible attribute, and that is what makes the writer
        // encode them again at the end of this test.
        EXPECT_FALSE(hidden.TestAttribute(reg::kVisible));
        EXPECT_EQ(hidden.GetKind(), visible.GetKind());
        EXPECT_EQ(hidden.GetName(true), visible.GetName(true));
        EXPECT_EQ(hidden.GetValue(), visible.GetValue());
        EXPECT_EQ(hidden.GetComment(true), visible.GetComment(true));
        EXPECT_EQ(hidden.GetTextCount(true), visible.GetTextCount(true));
        EXPECT_EQ(reg::FormatAddressText(hidden, ""), reg::FormatAddressText(visible, ""));
        if (hidden.IsRegister()) {
            // GetName(true) gives the real name even of a hidden register, as checked above; with
            // false its name is replaced.
            EXPECT_EQ(hidden.GetName(false), "Reserve");
        }
    }
    EXPECT_EQ(Written(), Bytes(Fixture("demo.encoded.def")));
}

TEST_F(DefinitionFileTest, EncodedWritingAddsTheHeaderOnce)
{
    ASSERT_TRUE(Read("R 5 0034 0 8\n"));
    list.Append(list.Item(0));
    // One hidden item is enough for the file to get the header line, although the other register
    // is still visible.
    list.GetAt(1)->ResetAttribute(reg::kVisible);
    const std::string written = Written();
    CString header(reg::kEncodedHeader);
    reg::EncodeLine(header);
    ASSERT_TRUE(written.starts_with(header.str() + "\r\n"));
    // The search starts at 1 to pass over the header at the very beginning; any hit after that
    // would be a second one.
    EXPECT_EQ(written.find(header.str(), 1), std::string::npos);
    // Read back, the header is the first item and is not written twice.
    ASSERT_TRUE(reg::ReadDefinitionFile(0, (folder / "out.def").c_str(), list, &sink));
    // The header and the two registers.
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(Written(), written);
}

TEST_F(DefinitionFileTest, EncodedFormatErrorsShowTheEncodedLine)
{
    CString header(reg::kEncodedHeader);
    // Bit length 9 is one more than allowed, so the line decodes well and fails only when it is
    // read as a register.
    CString bad("R 5 0034 0 9");
    reg::EncodeLine(header);
    reg::EncodeLine(bad);
    ASSERT_FALSE(Read(header.str() + "\n" + bad.str() + "\n"));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "line:2\n" + bad.str() + "\nFormat Err.");
}

TEST_F(DefinitionFileTest, LongLinesHaveNoCapEitherWay)
{
    const std::string comment(5000, 'c');
    ASSERT_TRUE(Read("R 5 0034 0 8 //" + comment + "\n"));
    // Hiding the register makes the save go through the encoder, so the long line is tried in both
    // forms.
    list.GetAt(0)->ResetAttribute(reg::kVisible);
    const std::string written = Written();
    // Had the encoder wrapped the long line, there would be more than two line ends.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2);  // header and one line
    ASSERT_TRUE(reg::ReadDefinitionFile(0, (folder / "out.def").c_str(), list, &sink));
    // Item 0 is the header here, so the register has moved to 1.
    EXPECT_EQ(Item(1).GetComment(true).str(), comment);
}

TEST_F(DefinitionFileTest, WriteFailuresAreReported)
{
    ASSERT_TRUE(Read("R 5 0034 0 8\n"));
    sink.messages.clear();
    // The parent folder does not exist, so the output cannot even be created; failed saves report
    // kind 3 where failed loads report kind 2.
    const std::string missing = (folder / "no such folder" / "out.def").string();
    EXPECT_FALSE(reg::WriteDefinitionFile(missing.c_str(), list, &sink));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].kind, 3);
    EXPECT_EQ(sink.messages[0].style, 0x40030u);
    EXPECT_EQ(sink.messages[0].text, missing + "\nFile could not be opened.");
    // A folder cannot be replaced by a file, and without a sink the failure shows only in the
    // return value.
    EXPECT_FALSE(reg::WriteDefinitionFile(folder.path().c_str(), list, nullptr));
}

// A file size limit stands in for a full disk: the file opens, the writes
// fail, and the file saved before stays as it was.
TEST_F(DefinitionFileTest, AFullDiskIsNoSuccessAndKeepsTheOldFile)
{
    // The comment alone is 20000 bytes, so the text cannot fit below the limit of 4096 set further
    // down.
    ASSERT_TRUE(Read("R 5 0034 0 8 //" + std::string(20000, 'c') + "\n"));
    sink.messages.clear();
    const auto path = folder.write("full.def", "R 1 0034 0 8 //old\r\n");
    bool written;
    {
        // The limit covers only the save: the block ends before the checks, so nothing they write
        // is affected.
        const tq::testing::file_size_limit fullDisk(4096);
        written = reg::WriteDefinitionFile(path.c_str(), list, &sink);
    }
    EXPECT_FALSE(written);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].kind, 3);
    EXPECT_EQ(sink.messages[0].text, path.string() + "\nFile could not be written.");
    EXPECT_EQ(Bytes(path), "R 1 0034 0 8 //old\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);  // in.def, full.def
}

// What the writer saves, the reader reads again. Padded to its columns and
// coded, a list can make a text above the reader's bounds, and the encoded
// header adds a line: such a save fails as a failed write does, naming the
// bound, and keeps the old file; a text at the bounds is saved and reads.
TEST_F(DefinitionFileTest, TextsTheReaderWouldRefuseFailTheSave)
{
    const std::string old = "R 1 0034 0 8 //old\r\n";
    const auto path = folder / "kept.def";
    // Counts the files in the folder, so a temporary file left by a failed save would show as one
    // more.
    const auto entries = [&] { return std::distance(std::filesystem::directory_iterator(folder.path()), {}); };
    // Expects the save of the current list to fail for the given reason. The old file is written
    // anew each time and before the count, so every call starts from the same state.
    const auto refused = [&](const std::string& reason) {
        sink.messages.clear();
        folder.write("kept.def", old);
        const auto before = entries();
        EXPECT_FALSE(reg::WriteDefinitionFile(path.c_str(), list, &sink)) << reason;
        ASSERT_EQ(sink.messages.size(), 1u) << reason;
        EXPECT_EQ(sink.messages[0].kind, 3);
        EXPECT_EQ(sink.messages[0].text, path.string() + "\nFile could not be written: " + reason);
        EXPECT_EQ(Bytes(path), old) << reason;
        EXPECT_EQ(entries(), before) << reason << ": a temporary file stayed";
    };
    // Leaves the list as it was read back, not as it was saved, so later steps start from the
    // loaded items.
    const auto savedAndRead = [&](std::size_t items) {
        ASSERT_TRUE(reg::WriteDefinitionFile(path.c_str(), list, &sink));
        ASSERT_TRUE(reg::ReadDefinitionFile(0, path.c_str(), list, &sink));
        EXPECT_EQ(list.GetCount(), items);
    };

    // One register whose comment brings the file to 16 MiB exactly, then one byte more.
    ASSERT_TRUE(Read("R 1 0034 0 8 //\n"));
    // The size with an empty comment, which is everything but the comment's own bytes. A comment
    // of kMaxFileBytes - line + 1 characters then gives 16777217 bytes, one too many, and one
    // character less gives exactly the limit.
    const std::size_t line = Written().size();
    list.GetAt(0)->SetComment(std::string(reg::CFileLines::kMaxFileBytes - line + 1, 'c').c_str());
    refused("it would be 16777217 bytes; a definition file of more than 16 MiB cannot be read.");
    list.GetAt(0)->SetComment(std::string(reg::CFileLines::kMaxFileBytes - line, 'c').c_str());
    savedAndRead(1);
    EXPECT_EQ(std::filesystem::file_size(path), reg::CFileLines::kMaxFileBytes);

    // The most lines, hidden (empty lines): the header would be one line more.
    list.Clear();
    // A new item is not visible, so the save adds the header: 262144 items make 262145 lines.
    for (std::size_t i = 0; i < reg::CFileLines::kMaxLines; ++i) list.Append(reg::CRegisterItem());
    refused("it would have 262145 lines; a definition file of more than 262144 lines cannot be read.");
    // With one item less, 262143 lines and the header reach the limit exactly. The header is read
    // back as an item, so the count is kMaxLines again.
    list.RemoveAt(0);
    savedAndRead(reg::CFileLines::kMaxLines);
}

// Memory that runs out while the file's text is made fails the save as a
// failed write, keeping the file there, instead of ending the program. The
// save runs in a child whose address space may grow by far less than the
// text takes (short register lines are written padded to about 100 bytes).
TEST_F(DefinitionFileTest, TextBeyondMemoryFailsTheSaveAndKeepsTheOldFile)
{
    if (tq::testing::sanitizer_build) {
        GTEST_SKIP() << "AddressSanitizer ends the process on an allocation beyond the limit instead of throwing";
    }
    std::string text;
    // 150000 lines of 100 bytes make about 15 MB, well above the 4 MiB the child may grow by, yet
    // below both the 16 MiB and the 262144 line bounds, so the failure comes from memory and not
    // from a refused text.
    for (int i = 0; i < 150000; ++i) text += "R" + std::to_string(i) + " 5 0034 0 8\n";
    ASSERT_TRUE(Read(text));
    const auto path = folder.write("kept.def", "R 1 0034 0 8 //old\r\n");
    // The child repeats the test from the start, including the load above, and only then has its
    // memory limited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tessera::testing::limit_memory_growth(std::size_t{4} << 20);
            const bool written = reg::WriteDefinitionFile(path.c_str(), list, &sink);
            const bool said = sink.messages.size() == 1 && sink.messages[0].kind == 3 &&
                              sink.messages[0].text == path.string() + "\nFile could not be written.";
            // _Exit skips the fixture's destructor: the child's own folder goes here.
            std::filesystem::remove_all(folder.path());
            std::_Exit(!written && said ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Bytes(path), "R 1 0034 0 8 //old\r\n");
    // Two entries mean that no temporary file is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);  // in.def, kept.def
}

TEST(DefinitionCodingTest, DecodingRules)
{
    struct Case
    {
        const char* name;
        std::string symbols;
        std::string decoded;
    };
    // The symbols come from the encoder itself, so the cases below depend on its alphabet only
    // where they add characters of their own.
    CString abc("abc");
    reg::EncodeLine(abc);
    CString ab("ab");
    reg::EncodeLine(ab);
    // The length is given because a string built from the literal alone would end at the zero
    // byte.
    CString withZero(std::string("a\0b", 3));
    reg::EncodeLine(withZero);
    // Symbols are taken in groups of four, with "." as the pad. A group with a misplaced pad gives
    // nothing but is still used up, so the group after it decodes as usual, and an unfinished
    // group at the end is dropped.
    const Case cases[] = {
        {"three bytes", abc.str(), "abc"},
        {"one pad", ab.str(), "ab"},
        {"CR, LF and other bytes skipped", abc.str().substr(0, 2) + "\r\n*" + abc.str().substr(2), "abc"},
        {"pad then symbol gives nothing", ab.str().substr(0, 2) + ".A", ""},
        {"pad first gives nothing", "..AA" + abc.str(), "abc"},
        {"a cut group is dropped", abc.str() + "AB", "abc"},
        {"a zero byte ends the line", withZero.str(), "a"},
    };
    for (const Case& c : cases) {
        // DecodeLines replaces the texts in place, so each case gets a new vector.
        std::vector<CString> lines{CString(c.symbols)};
        EXPECT_TRUE(reg::DecodeLines(lines));
        EXPECT_EQ(lines[0].str(), c.decoded) << c.name;
    }
    std::vector<CString> lines{CString("plain"), CString("")};
    EXPECT_TRUE(reg::EncodeLines(lines));
    // EncodeLines codes the lines without adding the header, so the result is not taken for an
    // encoded file, though it can still be decoded.
    EXPECT_FALSE(reg::IsEncodedFile(lines));
    EXPECT_TRUE(reg::DecodeLines(lines));
    EXPECT_EQ(lines[0], "plain");
    EXPECT_EQ(lines[1], "");
}

}  // namespace
