/*
 * Checks reading, writing and opening of files inside temporary folders. ReadAll collects lines
 * through the class under test, while Bytes reads the raw content with std::ifstream, so written
 * output is judged independently of that class. Line ends are converted both ways: CR LF loses
 * both characters on reading, and LF becomes CR LF on writing. The CFile tests cover which paths
 * and flags open, what happens to permission bits, and the exception of a failed write.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tq/temp_folder.h"
#include "winlayer/CException.h"
#include "winlayer/CStdioFile.h"

namespace {

std::vector<std::string> ReadAll(const std::string& path)
{
    CStdioFile file;
    // An ASSERT would not compile here, because it returns without a value from a function that
    // must return one.
    EXPECT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    std::vector<std::string> lines;
    CString line;
    while (file.ReadString(line)) lines.push_back(line.str());
    return lines;
}

std::string Bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // Copies the whole stream buffer, so CR and zero bytes arrive unchanged. For an empty file
    // this only sets the failbit of out, and the result is still an empty string.
    out << in.rdbuf();
    return out.str();
}

// Every case is read as written and again with CR LF line ends.
TEST(CStdioFileTest, ReadStringLineRules)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Lengths around 255 and well beyond: 254 characters with LF make 255 bytes, 255 with LF make
    // 256, and the CR LF run adds one more byte to each.
    const std::string long300(300, 'a');
    const std::string exact254(254, 'b');
    const std::string exact255(255, 'c');
    const Case cases[] = {
        {"300 characters in one call", long300 + "\nnext\n", {long300, "next"}},
        {"254 characters and LF are one line", exact254 + "\nnext\n", {exact254, "next"}},
        {"255 characters and LF", exact255 + "\nnext\n", {exact255, "next"}},
        {"last line without LF", "one\nlast", {"one", "last"}},
        {"empty lines", "\n\nx\n", {"", "", "x"}},
        {"lone CR stays", "a\rb\n", {"a\rb"}},
        {"zero bytes stay", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"empty file", "", {}},
    };
    tq::testing::temp_folder folder;
    for (const Case& c : cases) {
        std::string crlf;
        // Only LF is widened, so "a\rb\n" becomes "a\rb\r\n" and must still read as "a\rb".
        // Building a string from one character also keeps zero bytes.
        for (const char ch : c.bytes) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(ReadAll(folder.write("lf.txt", c.bytes).string()), c.lines) << c.name;
        EXPECT_EQ(ReadAll(folder.write("crlf.txt", crlf).string()), c.lines) << c.name << " (CR LF)";
    }
}

TEST(CStdioFileTest, AfterTheLastLineReadStringGivesFalseAndAnEmptyLine)
{
    tq::testing::temp_folder folder;
    CStdioFile file;
    ASSERT_TRUE(file.Open(folder.write("one.txt", "only").c_str(), CFile::modeRead));
    CString line;
    EXPECT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "only");
    // The variable still holds "only" before this call, so the empty text afterwards shows that a
    // failing read clears it.
    EXPECT_FALSE(file.ReadString(line));
    EXPECT_TRUE(line.IsEmpty());
}

TEST(CStdioFileTest, WriteStringWritesCrLf)
{
    tq::testing::temp_folder folder;
    const auto path = folder / "out file.txt";
    {
        CStdioFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        // The LF becomes CR LF while the CR at the end stays alone, giving "a\r\nb\r". The null
        // text adds nothing, and "c\n" then adds "c\r\n".
        file.WriteString("a\nb\r");
        file.WriteString(nullptr);
        file.WriteString("c\n");
        // Closing comes before Bytes opens the path, so the comparison does not depend on when
        // output is flushed.
        file.Close();
        EXPECT_FALSE(file.HasFailed());
    }
    EXPECT_EQ(Bytes(path), "a\r\nb\rc\r\n");
}

TEST(CStdioFileTest, ModeNoTruncateAppends)
{
    tq::testing::temp_folder folder;
    const auto path = folder.write("log.txt", "first\r\n");
    CStdioFile file;
    // modeNoTruncate keeps the content that is already there, and the new line lands after it.
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
    file.WriteString("second\n");
    file.Close();
    EXPECT_EQ(Bytes(path), "first\r\nsecond\r\n");
}

TEST(CStdioFileTest, BackslashesReachTheFileSystemAsSlashes)
{
    tq::testing::temp_folder folder;
    folder.write("sub/x.txt", "x\n");
    // Only the tail has backslashes. On a POSIX file system a backslash is an ordinary name
    // character, so without the conversion no such file would be found.
    const std::string windowsPath = folder.path().string() + "\\sub\\x.txt";
    EXPECT_EQ(ReadAll(windowsPath), std::vector<std::string>{"x"});
}

TEST(CFileTest, OnlyRegularFilesOpen)
{
    tq::testing::temp_folder folder;
    const auto fifo = folder / "fifo";
    // A plain open of a FIFO waits for its other end, so opening it that way would hang the test
    // rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        std::filesystem::path path;
        unsigned flags;
    };
    // modeCreate makes a file but not its folder: "missing" does not exist, so "missing/x" has
    // nowhere to go.
    const Case cases[] = {
        {folder.path(), CFile::modeRead},
        {folder.path(), CFile::modeCreate | CFile::modeWrite},
        {fifo, CFile::modeRead},
        {fifo, CFile::modeWrite},
        {folder / "missing", CFile::modeRead},
        {folder / "missing" / "x", CFile::modeCreate | CFile::modeWrite},
        {folder / "bad access", CFile::modeCreate | 0x3u},
    };
    for (const Case& c : cases) {
        CStdioFile file;
        EXPECT_FALSE(file.Open(c.path.c_str(), c.flags)) << c.path;
        EXPECT_FALSE(file.IsOpen());
    }
    CFile file;
    EXPECT_FALSE(file.Open(nullptr, CFile::modeRead));
}

// An open that writes adds owner read and write and nothing else; an open
// that only reads leaves the mode alone.
TEST(CFileTest, OpeningToWriteAddsOwnerReadAndWriteOnly)
{
    struct Case
    {
        mode_t before;
        unsigned flags;
        mode_t after;
    };
    // Owner read and write are 0600, so 0204 | 0600 gives 0604: the read bit for others stays, and
    // owner read is added even though only writing was asked for.
    const Case cases[] = {
        {0444, CFile::modeRead, 0444},
        {0204, CFile::modeWrite, 0604},
        {0204, CFile::modeCreate | CFile::modeWrite | CFile::modeNoTruncate, 0604},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, since a file left at 0444 could refuse the next write.
        tq::testing::temp_folder folder;
        const auto path = folder.write("file.txt", "abc");
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), c.flags)) << std::oct << c.before << " " << c.flags;
        // The three bytes of "abc" are still there, so none of these opens truncated the file.
        EXPECT_EQ(file.GetLength(), 3u);
        struct stat info
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // st_mode also holds the file type; the mask leaves the permission bits and the three
        // special bits above them.
        EXPECT_EQ(info.st_mode & 07777, c.after) << std::oct << c.before << " " << c.flags;
    }
}

TEST(CFileTest, ReadAndWrite)
{
    tq::testing::temp_folder folder;
    const auto path = folder / "data.bin";
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_EQ(file.Write("12345", 5), 5u);
    file.Close();
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    // Zero-filled and longer than the data: five bytes are read, and the zeros after them end the
    // string for EXPECT_STREQ.
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "12345");
    // At the end of the file a read gives 0 and does not throw.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
}

TEST(CFileTest, AShortWriteThrowsAFileExceptionPointer)
{
    // A read-only descriptor stands in for a full disk: every write fails.
    CFile file;
    tq::testing::temp_folder folder;
    ASSERT_TRUE(file.Open(folder.write("x", "").c_str(), CFile::modeRead));
    try {
        file.Write("abc", 3);
        FAIL() << "no exception";
    } catch (CFileException* e) {
        // The exception comes as a pointer that the catcher owns, hence the delete below. A null
        // buffer of size 0 is a valid argument here.
        EXPECT_EQ(e->GetErrorMessage(nullptr, 0, nullptr), 0);
        EXPECT_EQ(e->ReportError(0, 0), 0);
        delete e;
    }
}

}  // namespace
