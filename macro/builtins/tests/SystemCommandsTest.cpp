/*
 * Runs the system commands one call at a time against real files, environment variables and child
 * programs. The fixture hands its temporary folder to Call as the work path, so relative names in
 * the arguments land there and the tests can inspect what a command left behind. Some commands
 * depend on earlier calls: find continues a search held by the same command object, and a system
 * variable set by one command is seen by another and by a child program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "../../tests/TestSupport.h"
#include "BuiltInCommands.h"
#include "CommandCall.h"
#include "source_paths.h"

namespace fs = std::filesystem;

namespace {

// Each system command test runs in a fresh temporary folder, which is also
// the work path the calls see.
class SystemCommands : public testing::Test {
 protected:
  SCallOutcome Run(CMacroCategoryBase& command, std::vector<CMacroCommonValue> arguments,
                   const std::optional<CMacroCommonValue>& assigned = std::nullopt) {
    // The work path ends in a backslash, so that a relative name can follow it directly, as the
    // expected error paths show.
    return Call(command, std::move(arguments), assigned, folder_.Path() + "\\");
  }
  CTempFolder folder_;
};

TEST_F(SystemCommands, FileWriteBytesModesAndOpenError) {
  CMacroCategoryCmdSystem_FileWrite write;
  // The first argument picks the mode: 0 overwrites and 1 appends. The macro text holds a
  // backslash and an n, which reach the file as CR LF.
  EXPECT_TRUE(Run(write, {Int(0), Text("out.txt"), Text("a\\nb")}).ok);
  EXPECT_EQ(folder_.Read("out.txt"), "a\r\nb");
  // The doubled backslash becomes one and the n after it stays a letter. \t is no escape here and
  // is written as two characters.
  EXPECT_TRUE(Run(write, {Int(0), Text("out.txt"), Text("x\\\\ny\\t")}).ok);
  EXPECT_EQ(folder_.Read("out.txt"), "x\\ny\\t");
  const SCallOutcome appended = Run(write, {Int(1), Text("out.txt"), Text("+")});
  EXPECT_TRUE(appended.ok);
  EXPECT_EQ(Show(appended.result), "true");
  EXPECT_EQ(folder_.Read("out.txt"), "x\\ny\\t+");

  fs::create_directory(folder_ / "sub");
  // A folder cannot be opened for writing. The command then fails and also sets its result to
  // false.
  const SCallOutcome refused = Run(write, {Int(0), Text("sub"), Text("x")});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(Show(refused.result), "false");
  EXPECT_EQ(refused.messages, std::vector<std::string>{"File open error. ( " + folder_.Path() + "\\sub)"});
  EXPECT_EQ(Run(write, {Int(0), Text(""), Text("x")}).messages, std::vector<std::string>{"filename is null string."});
  // Mode 2 is neither overwrite nor append, and the result is false.
  EXPECT_EQ(Show(Run(write, {Int(2), Text("f"), Text("x")}).result), "false");
}

TEST_F(SystemCommands, MkDirThreeCases) {
  CMacroCategorySystem_MkDir mkdir;
  EXPECT_TRUE(Run(mkdir, {Text("made")}).ok);
  EXPECT_TRUE(fs::is_directory(folder_ / "made"));
  // Making a folder that already exists counts as success, so a macro can run twice. A file of
  // that name is an error.
  EXPECT_TRUE(Run(mkdir, {Text("made")}).ok);
  folder_.Write("file", "x");
  EXPECT_EQ(Run(mkdir, {Text("file")}).messages,
            std::vector<std::string>{"Failed to create directory, because same filename is exist."});
  // Just the last level is created: with the parent missing, the command fails.
  EXPECT_EQ(Run(mkdir, {Text("no\\parent")}).messages, std::vector<std::string>{"Failed to create directory."});
  EXPECT_EQ(Run(mkdir, {Text("")}).messages, std::vector<std::string>{"Error: target directory is null string"});
  // An absolute path is taken as it is and not joined to the work path.
  EXPECT_TRUE(Run(mkdir, {Text(folder_ / "absolute")}).ok);
  EXPECT_TRUE(fs::is_directory(folder_ / "absolute"));
}

TEST_F(SystemCommands, TimeFieldsUnderUtc) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // TZ is set and re-read first, so the expected fields do not depend on the time zone of the
  // machine.
  CMacroCategorySystem_GetTimeLocal local;
  // Fields 0 to 5 are year, month, day, hour, minute and second, with the month counted from 1:
  // 1700000000 is 2023-11-14 22:13:20 in UTC.
  const int32_t expected[6] = {2023, 11, 14, 22, 13, 20};
  for (int32_t field = 0; field < 6; ++field)
    EXPECT_EQ(Show(Run(local, {Int(field), Int(1700000000)}).result), std::to_string(expected[field]));
  // The count is unsigned: -1 is 2106-02-07 06:28:15.
  EXPECT_EQ(Show(Run(local, {Int(0), Int(-1)}).result), "2106");
  EXPECT_EQ(Run(local, {Int(6), Int(0)}).messages,
            std::vector<std::string>{"system.get_time_local() argument error. (argument[0] is out of range.)"});
  CMacroCategorySystem_GetTimeSerial serial;
  const SCallOutcome now = Run(serial, {});
  std::tm calendar{};
  // Going through uint32_t keeps the count positive. From 2038 on the 32-bit result is negative,
  // and a direct conversion to time_t would give a date before 1970.
  const std::time_t t = static_cast<uint32_t>(now.result.m_int);
  ::gmtime_r(&t, &calendar);
  // The returned count is fed back in, so both sides work on the same moment even if the clock
  // moves on. tm_year counts from 1900.
  EXPECT_EQ(Show(Run(local, {Int(0), now.result}).result), std::to_string(calendar.tm_year + 1900));
}

TEST_F(SystemCommands, SystemVariablesReadAndWrite) {
  CMacroCategorySystem_Variable variable;
  // A variable that is not set reads as 0 and not as an error.
  EXPECT_EQ(Show(Run(variable, {Text("SEXTANT_TEST_UNSET")}).result), "0");
  EXPECT_TRUE(Run(variable, {Text("SEXTANT_TEST_REAL")}, Real(2.5)).ok);
  const SCallOutcome real = Run(variable, {Text("SEXTANT_TEST_REAL")});
  // The type is checked apart from the value, because the environment holds just text: 2.5 has to
  // come back as floating and not as a string.
  EXPECT_EQ(real.result.m_type, eMacroValueFloating);
  EXPECT_EQ(real.result.m_float, 2.5);
  EXPECT_TRUE(Run(variable, {Text("SEXTANT_TEST_INT")}, Int(-12)).ok);
  EXPECT_EQ(Show(Run(variable, {Text("SEXTANT_TEST_INT")}).result), "-12");
  const SCallOutcome text = Run(variable, {Text("SEXTANT_TEST_INT")}, Text("x"));
  EXPECT_FALSE(text.ok);
  ASSERT_FALSE(text.messages.empty());
  EXPECT_EQ(text.messages.back(), "Assigned value is invalid.");
  // An equals sign separates name and value in the environment, so a name containing one can be
  // neither set nor read.
  EXPECT_EQ(Run(variable, {Text("A=B")}, Int(1)).messages.back(), "Can't set variable [A=B]");
  const SCallOutcome invalid = Run(variable, {Text("A=B")});
  EXPECT_FALSE(invalid.ok);
  ASSERT_FALSE(invalid.messages.empty());
  EXPECT_EQ(invalid.messages.back(), "Can't get variable [A=B]");
  EXPECT_EQ(Run(variable, {Text("")}).messages.back(), "Error: variable name is null string");
}

TEST_F(SystemCommands, CsvFileRead) {
  CMacroCategorySystem_CsvfileRead csv;
  folder_.Write("part.csv", "1,0x1F,-2.5,abc\r\n\"a,b\",c\r\n");
  // The first element is the status, 0 for a file that was read, and each line follows as an
  // array. The second argument 1 converts cells to numbers; without it they stay text.
  EXPECT_EQ(Show(Run(csv, {Text("part.csv"), Int(1)}).result), "[0,[1,31,-2.5,\"abc\"],[\"a,b\",\"c\"]]");
  EXPECT_EQ(Show(Run(csv, {Text("part.csv")}).result), "[0,[\"1\",\"0x1F\",\"-2.5\",\"abc\"],[\"a,b\",\"c\"]]");
  folder_.Write("big.csv", "99999999999,x\n");
  EXPECT_EQ(Show(Run(csv, {Text("big.csv"), Int(1)}).result), "[0,[2147483647,\"x\"]]");
  fs::copy_file(std::string(SEXTANT_FIXTURES) + "/csv/cells.csv", folder_ / "cells.csv");
  // One hexadecimal cell that needs more than 32 bits fails the whole read, whereas the long
  // decimal in big.csv is clamped to 2147483647.
  const SCallOutcome wide = Run(csv, {Text("cells.csv"), Int(1)});
  EXPECT_FALSE(wide.ok);
  EXPECT_EQ(wide.messages, std::vector<std::string>{"Error: 0x100000000 is out of range"});
  folder_.Write("empty.csv", "");
  // An empty file is read successfully and has no rows, so the status stands alone. A missing file
  // or a folder gives status 1 instead.
  EXPECT_EQ(Show(Run(csv, {Text("empty.csv")}).result), "[0]");
  EXPECT_EQ(Show(Run(csv, {Text("missing.csv")}).result), "[1]");
  fs::create_directory(folder_ / "dir.csv");
  EXPECT_EQ(Show(Run(csv, {Text("dir.csv")}).result), "[1]");
  EXPECT_EQ(Run(csv, {Text("")}).messages, std::vector<std::string>{"Error: target file is null string"});
}

// A file within the size bound whose rows or cells would take more memory
// than a run may hold is refused before anything is built, and one above the
// bound is named as too large, both as errors that stop the run.
TEST_F(SystemCommands, CsvFileReadRefusesWhatItCannotHold) {
  CMacroCategorySystem_CsvfileRead csv;
  folder_.Write("lines.csv", std::string(std::size_t{16} << 20, '\n'));
  // One comma fewer than the bound makes 16777216 empty cells in a single row, since n commas
  // separate n + 1 cells. Both files are within the size bound, so it is the memory estimate that
  // refuses them.
  folder_.Write("commas.csv", std::string((std::size_t{16} << 20) - 1, ','));
  folder_.WriteHuge("huge.csv");
  const struct {
    const char* file;
    std::string message;
  } cases[] = {
      {"lines.csv", "Memory allocation error. ("},
      {"commas.csv", "Memory allocation error. ("},
      {"huge.csv", "File is larger than 16 MiB. ("},
  };
  for (const auto& c : cases) {
    // The refusal must not depend on whether cells are converted.
    for (const int convert : {0, 1}) {
      const SCallOutcome outcome = Run(csv, {Text(c.file), Int(convert)});
      EXPECT_FALSE(outcome.ok) << c.file;
      EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message + folder_.Path() + "\\" + c.file + ")"});
    }
  }
}

TEST_F(SystemCommands, FindFileReportsFilesOnlyAndContinues) {
  folder_.Write("b.txt", "");
  folder_.Write("a.txt", "");
  fs::create_directory(folder_ / "c.txt");
  // One object is used for all calls, because it remembers the search: 0 starts a new one and 1
  // asks for the next match.
  CMacroCategorySystemFindFile find;
  // a.txt comes first although b.txt was written first, so the order is by name and not by
  // creation. The folder c.txt matches the pattern but is not reported.
  EXPECT_EQ(Show(Run(find, {Text("*.txt"), Int(0)}).result), "\"" + folder_.Path() + "/a.txt\"");
  EXPECT_EQ(Show(Run(find, {Text("*.txt"), Int(1)}).result), "\"" + folder_.Path() + "/b.txt\"");
  // After the last match the result is an empty string, and asking again gives the same.
  EXPECT_EQ(Show(Run(find, {Text("*.txt"), Int(1)}).result), "\"\"");
  EXPECT_EQ(Show(Run(find, {Text("*.txt"), Int(1)}).result), "\"\"");
  EXPECT_EQ(Show(Run(find, {Text(folder_.Path() + "\\b.*"), Int(0)}).result), "\"" + folder_.Path() + "/b.txt\"");
  const SCallOutcome empty = Run(find, {Text(""), Int(0)});
  EXPECT_EQ(empty.messages, std::vector<std::string>{"filename is null string."});
  EXPECT_EQ(Show(empty.result), "\"\"");
  EXPECT_EQ(Show(Run(find, {Text("*.txt"), Int(2)}).result), "\"\"");
}

TEST_F(SystemCommands, AbortAndVariableType) {
  CMacroCategorySystem_Abort abort;
  // Abort reports its own text as the message and returns false, which is what ends a macro's run.
  const SCallOutcome stopped = Run(abort, {Text("stop here")});
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.messages, std::vector<std::string>{"stop here"});
  EXPECT_EQ(Show(Run(abort, {Int(1)}).result), "\"\"");

  CMacroCategorySystem_GetVariableType type;
  const struct {
    CMacroCommonValue value;
    // The codes are what macros compare against: 0 integer, 1 floating, 2 string, 3 bool, 6 array
    // and -1 for a value without a type.
    const char* code;
  } cases[] = {{Int(1), "0"},  {Real(1), "1"}, {Text("x"), "2"}, {CMacroCommonValue::Bool(true), "3"},
               {Array({Int(1)}), "6"}, {CMacroCommonValue(), "-1"}};
  for (const auto& c : cases) EXPECT_EQ(Show(Run(type, {c.value}).result), c.code);
  EXPECT_EQ(Show(Run(type, {}).result), "\"\"");
}

TEST_F(SystemCommands, WaitMsNegativeDoesNotHang) {
  CMacroCategoryCmdWaitms_waitms wait;
  // Read as an unsigned count, -1 would be 4294967295 ms, a wait of about 49 days.
  EXPECT_TRUE(Run(wait, {Int(-1)}).ok);
  EXPECT_TRUE(Run(wait, {Int(1)}).ok);
  // The text "1" is not converted to a number, so the call fails.
  EXPECT_FALSE(Run(wait, {Text("1")}).ok);
}

// Adds the probe program to the temporary folder and keeps one exec and one variable command per
// test.
class CommandExec : public SystemCommands {
 protected:
  void SetUp() override { fs::copy_file(EXEC_PROBE, folder_ / "exec_probe"); }
  CMacroCategorySystem_CommandExec exec_;
  CMacroCategorySystem_Variable variable_;
};

TEST_F(CommandExec, ExitCodeFolderAndOneArgumentPerParameter) {
  // The integer 5 among the parameters does not reach the program: argv.txt lists just the two
  // texts, the first one unsplit despite its blanks, quotes and semicolon.
  const SCallOutcome outcome =
      Run(exec_, {Int(0), Text(folder_.Path()), Text("exec_probe"), Text("a b \"q\"; touch x"), Int(5), Text("exit=4")});
  ASSERT_TRUE(outcome.ok) << outcome.messages.front();
  EXPECT_EQ(Show(outcome.result), "4");
  EXPECT_EQ(folder_.Read("argv.txt"), "a b \"q\"; touch x\nexit=4\n");
  EXPECT_FALSE(fs::exists(folder_ / "x"));
}

TEST_F(CommandExec, SystemVariableReachesTheChild) {
  // The value is set through one command object and used by another, so it must travel outside
  // both. The integer 42 reaches the child as text.
  ASSERT_TRUE(Run(variable_, {Text("SEXTANT_CHILD_VAR")}, Int(42)).ok);
  ASSERT_TRUE(Run(exec_, {Int(0), Text(folder_.Path()), Text("exec_probe"), Text("env=SEXTANT_CHILD_VAR")}).ok);
  EXPECT_EQ(folder_.Read("env.txt"), "42");
}

TEST_F(CommandExec, Messages) {
  const std::string base = folder_.Path();
  EXPECT_EQ(Run(exec_, {Int(0), Text(base), Text("")}).messages,
            std::vector<std::string>{"system.command_exec() : Command is null string"});
  EXPECT_EQ(Run(exec_, {Int(0), Text(base), Text("nothing")}).messages,
            std::vector<std::string>{"system.command_exec() : Command(" + base + "\\nothing) is not find."});
  fs::create_directory(folder_ / "dir");
  EXPECT_EQ(Run(exec_, {Int(0), Text(base), Text("dir")}).messages,
            std::vector<std::string>{"system.command_exec() : Command is directory."});
  // This file is found and is no folder, so the error comes from the attempt to start it.
  folder_.Write("data.bin", "x");
  EXPECT_EQ(Run(exec_, {Int(0), Text(base), Text("data.bin")}).messages,
            std::vector<std::string>{"system.command_exec() : failed to run command."});
}

}  // namespace
