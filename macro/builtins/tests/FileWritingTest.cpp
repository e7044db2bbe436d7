/*
 * Checks the file writing under the write command, from escape expansion through whole-file writes
 * down to the descriptor routines. WriteTextFile answers with an empty string on success and with
 * the error message otherwise, while the descriptor routines return 0 on success.
 */
#include "FileWriting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../tests/TestSupport.h"
#include "tq/win32/code_page.h"

namespace {

TEST(FileWriting, ExpandsOnlyDoubledBackslashAndNewline) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"a\\nb", "a\r\nb"},
      {"x\\\\ny", "x\\ny"},  // the pair's backslash never starts a new escape
      {"a\\tb", "a\\tb"},
      {"end\\", "end\\"},
      {"\\\\\\n", "\\\r\n"},
      {"\x81\\n", "\x81\r\n"},  // by default no byte is a lead byte
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandWriteEscapes(c.text), c.bytes) << c.text;
}

TEST(FileWriting, TrailByteBackslashIsTextUnderDoubleByteCodePage) {
  tq::win32::set_double_byte_test_code_page(true);
  // The byte 0x81 now claims the backslash after it as its second half, so the n is an ordinary
  // letter and nothing is expanded.
  EXPECT_EQ(ExpandWriteEscapes("\x81\\n"), "\x81\\n");
  // Here the first backslash belongs to 0x81, and the second one forms the newline escape with the
  // n.
  EXPECT_EQ(ExpandWriteEscapes("\x81\\\\n"), "\x81\\\r\n");
  tq::win32::set_double_byte_test_code_page(false);
}

TEST(FileWriting, OverwritesAndAppends) {
  CTempFolder folder;
  const std::string path = folder / "out.txt";
  EXPECT_EQ(WriteTextFile(path, EFileWriteMode::Overwrite, "first\r\n"), "");
  // The second text is shorter than the first, so leftover bytes would show up if overwriting did
  // not cut the file.
  EXPECT_EQ(WriteTextFile(path, EFileWriteMode::Overwrite, "ab"), "");
  EXPECT_EQ(folder.Read("out.txt"), "ab");
  EXPECT_EQ(WriteTextFile(path, EFileWriteMode::Append, "cd"), "");
  EXPECT_EQ(WriteTextFile(path, EFileWriteMode::Append, ""), "");
  EXPECT_EQ(folder.Read("out.txt"), "abcd");
  EXPECT_EQ(WriteTextFile(folder.Path() + "\\new.txt", EFileWriteMode::Append, "x"), "");
  EXPECT_EQ(folder.Read("new.txt"), "x");
}

TEST(FileWriting, FolderMissingParentOrFifoWithoutReaderIsAnOpenError) {
  CTempFolder folder;
  EXPECT_EQ(WriteTextFile(folder.Path(), EFileWriteMode::Overwrite, "x"), "File open error. ( " + folder.Path() + ")");
  const std::string missing = folder.Path() + "\\no\\file.txt";
  EXPECT_EQ(WriteTextFile(missing, EFileWriteMode::Append, "x"), "File open error. ( " + missing + ")");
  // At once, not when a reader comes (none will: the run would hang).
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(WriteTextFile(fifo, EFileWriteMode::Append, "x"), "File open error. ( " + fifo + ")");
}

TEST(FileWriting, RoutinesRefuseMissingBufferOrDescriptor) {
  EXPECT_NE(WriteWholeBuffer(-1, "x", 1), 0);
  EXPECT_NE(SeekToEnd(-1), 0);
  CTempFolder folder;
  const int fd = ::open((folder / "f").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // A null buffer is refused with nothing written, so the three bytes that follow leave the end of
  // the file at 3.
  EXPECT_NE(WriteWholeBuffer(fd, nullptr, 1), 0);
  EXPECT_EQ(WriteWholeBuffer(fd, "abc", 3), 0);
  EXPECT_EQ(SeekToEnd(fd), 0);
  // Moving by 0 from the current position changes nothing and returns that position, which shows
  // where SeekToEnd left it.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
  ::close(fd);
}

}  // namespace
