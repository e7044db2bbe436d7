/*
 * Checks how source text gets into the lexer and how failures are worded. Files are written to a
 * temporary folder or taken from fixtures, loaded through CLex, and then compared by text, by
 * tokens or by the error they leave. The round trip uses the separate encoder program, so writer
 * and reader are tested against each other.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>
#include <string>

#include "TestSupport.h"
#include "lexer/CLex.h"
#include "sextant_coder/LineEncoder.h"
#include "source_paths.h"

namespace {

TEST(ErrorMessageTable, FormatsLocatedAndUnlocatedMessages) {
  struct SCase {
    const char* file;
    int32_t line;
    const char* expected;
  };
  // A line above 0 is put in brackets after the file name; 0 and negatives mean no line and leave
  // the brackets out.
  const SCase cases[] = {
      {"main.mac", 12, "main.mac(12): error : syntax error '<EOL>'"},
      {"main.mac", 1, "main.mac(1): error : syntax error '<EOL>'"},
      {"main.mac", 0, "main.mac: error : syntax error '<EOL>'"},
      {"main.mac", -3, "main.mac: error : syntax error '<EOL>'"},
      {"", 4, "(4): error : syntax error '<EOL>'"},
  };
  for (const SCase& c : cases) {
    CErrorMessageTable table;
    table.AddError(c.file, c.line, "syntax error '<EOL>'");
    EXPECT_EQ(table.At(0), c.expected);
  }
  CErrorMessageTable table;
  table.AddError("File read error. (x.mac)");
  EXPECT_EQ(table.At(0), "error : File read error. (x.mac)");
  EXPECT_EQ(table.At(1), "");
  CErrorMessageTable copy;
  copy.Append(table);
  // Appending a table to itself has to double it from 1 to 2, so the source can't simply be walked
  // to its end while it grows.
  copy.Append(copy);
  EXPECT_EQ(copy.Count(), 2u);
  EXPECT_EQ(table.Count(), 1u);
}

TEST(ErrorMessageTable, ExceptionsBecomeUnlocatedMessages) {
  struct SCase {
    std::exception_ptr error;
    const char* expected;
  };
  const SCase cases[] = {
      {std::make_exception_ptr(std::bad_alloc()), "error : Memory allocation error"},
      {std::make_exception_ptr(std::bad_array_new_length()), "error : Memory allocation error"},
      {std::make_exception_ptr(std::ios_base::failure("Is a directory")), "error : Is a directory"},
      {std::make_exception_ptr(std::length_error("basic_string::_M_create")), "error : basic_string::_M_create"},
  };
  for (const SCase& c : cases) {
    CErrorMessageTable table;
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      table.AddException(error);
    }
    ASSERT_EQ(table.Count(), 1u);
    // Just the start is compared, because the text of ios_base::failure may go on with a
    // description of the error code.
    EXPECT_EQ(table.At(0).substr(0, std::string(c.expected).size()), c.expected);
  }
}

std::string EncodeFile(const CTempFolder& folder, const std::string& name, const std::string& source) {
  // The .src ending keeps the input apart from the encoder's output, which takes the bare name.
  // The quotes in the command let paths hold spaces.
  const std::string in = folder.Write(name + ".src", source);
  const std::string out = folder.Path() + "/" + name;
  const std::string command = std::string(SEXTANT_ENCODE) + " '" + in + "' '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return out;
}

TEST(SourceReading, EncodedFilesRoundTripThroughTheEncoder) {
  CTempFolder folder;
  const std::string source = "x = 1\r\ny = \"text\"\n\nz = 3";
  // Line ends come back as CR LF whatever they were, and the last line gains one it didn't have.
  const std::string expected = "x = 1\r\ny = \"text\"\r\n\r\nz = 3\r\n";
  // The ending picks the encoded form regardless of case; an .rgi file is decoded when it lacks
  // the [REGISTER] marker.
  for (const char* name : {"a.iod", "b.dat", "CONFIG.IOD", "plain_section.rgi"}) {
    CLex lex;
    ASSERT_TRUE(lex.Load(EncodeFile(folder, name, source))) << name;
    EXPECT_EQ(lex.Text(), expected) << name;
    EXPECT_EQ(lex.Line(), 1u);
  }
  // A register file holding "[REGISTER]" anywhere is plain text.
  const std::string registers = "[ENDIAN]\r\nlittle\r\n[REGISTER]\r\n";
  CLex lex;
  ASSERT_TRUE(lex.Load(folder.Write("regs.rgi", registers)));
  EXPECT_EQ(lex.Text(), registers);
}

TEST(SourceReading, MalformedEncodedLinesDecodeAsTheRulesSay) {
  const std::string folder = std::string(SEXTANT_FIXTURES) + "/encoded/";
  for (const char* name : {"bad_symbol", "pad_then_full", "pad_first", "cut_group", "blank_lines", "long_line", "zero_byte", "crlf", "lf", "empty"}) {
    CLex lex;
    ASSERT_TRUE(lex.Load(folder + name + ".iod")) << name;
    EXPECT_EQ(lex.Text(), ReadFileBytes(folder + name + ".txt")) << name;
  }
}

TEST(SourceReading, FailuresNameThePath) {
  CTempFolder folder;
  CLex lex;
  // An empty file opens, so it counts as a read error, unlike the paths below, which are reported
  // as open errors.
  const std::string empty = folder.Write("empty.mac", "");
  EXPECT_FALSE(lex.Load(empty));
  EXPECT_EQ(lex.Errors().At(0), "error : File read error. (" + empty + ")");
  // Folders and FIFOs, in every form: nothing to read, and no wait for a writer.
  for (const char* name : {"dir.mac", "d.iod", "d.rgi"}) std::filesystem::create_directory(folder / name);
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would hang
  // the test.
  for (const char* name : {"pipe.mac", "pipe.iod", "pipe.rgi"}) ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
  for (const std::string& unreadable : {std::string("/nonexistent/x.mac"), std::string("/nonexistent/x.rgi"), std::string("/nonexistent/x.iod"),
                                        std::string(), folder.Path(), folder.Path() + "/", folder / "dir.mac", folder / "d.iod", folder / "d.rgi",
                                        folder / "pipe.mac", folder / "pipe.iod", folder / "pipe.rgi"}) {
    CLex reader;
    EXPECT_FALSE(reader.Load(unreadable));
    ASSERT_EQ(reader.Errors().Count(), 1u);
    EXPECT_EQ(reader.Errors().At(0), "error : File open error. (" + unreadable + ")");
  }
}

// Past 4 GiB in every form: refused from the size, unread, and never an
// abort for the memory a read would take.
TEST(SourceReading, SourcesAboveTheBoundAreRefusedUnread) {
  CTempFolder folder;
  for (const char* name : {"huge.mac", "huge.iod", "huge.dat", "huge.rgi", "huge.icf"}) {
    const std::string huge = folder.WriteHuge(name);
    CLex lex;
    EXPECT_FALSE(lex.Load(huge)) << name;
    ASSERT_EQ(lex.Errors().Count(), 1u) << name;
    // The refusal for size is worded as a read error, the same as for an empty file.
    EXPECT_EQ(lex.Errors().At(0), "error : File read error. (" + huge + ")");
  }
}

TEST(SourceReading, PlainTextIsTakenByteForByteAndEndsAtAZero) {
  CTempFolder folder;
  CLex lex;
  // The length 13 is given because the literal holds a zero, at which construction from a plain C
  // string would stop. The tokens end there too: y = 2 isn't seen, and CR LF comes out as one
  // newline token.
  ASSERT_TRUE(lex.Load(folder.Write("z.mac", std::string("x = 1\r\n\0y = 2", 13))));
  SLexToken token;
  std::string seen;
  while (lex.GetToken(token, false, false) && !token.text.empty()) seen += token.text + " ";
  EXPECT_EQ(seen, "x = 1 \n ");
}

TEST(LineDecoding, EveryByteButFFRoundTrips) {
  std::string line;
  // Index and byte value agree except at 0, where 1 replaces the zero byte; the loop bound keeps
  // 0xFF out.
  for (int byte = 0; byte < 255; ++byte) line += static_cast<char>(byte == 0 ? 1 : byte);
  for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 254u}) {
    std::string decoded;
    // DecodeLine returns the number of bytes decoded, so the length is checked as well as the
    // content; an empty line gives 0.
    EXPECT_EQ(CLex::DecodeLine(sextant_coder::EncodeLine(line.substr(0, length)), decoded), length);
    EXPECT_EQ(decoded, line.substr(0, length));
  }
}

}  // namespace
