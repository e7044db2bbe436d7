/*
 * Runs the command-line runner and encoder as separate processes and compares exit code, standard
 * output and standard error with golden files or exact messages. RunTool does the running,
 * RunMacro builds the runner's command line with the test host, and the cases use fixture folders
 * or files written to a temporary folder. In these tests the runner ends with 0 for success, 1
 * when the host or a macro cannot be loaded, 2 for wrong usage and 3 for errors of the run.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "TestSupport.h"
#include "source_paths.h"

namespace {

const std::string kFixtureFolder = SEXTANT_FIXTURES;

struct SToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

SToolResult RunTool(const std::string& arguments) {
  CTempFolder folder;
  const std::string out = folder.Path() + "/out.txt";
  const std::string err = folder.Path() + "/err.txt";
  // The shell interprets the command, so callers may pass "cd ... && ..."; the redirections then
  // belong to the last command.
  const int status = std::system((arguments + " >'" + out + "' 2>'" + err + "'").c_str());
  SToolResult result;
  // -1 lies outside the exit codes 0 to 255 and marks a shell that did not end normally.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFileBytes(out);
  result.err = ReadFileBytes(err);
  return result;
}

std::string RunMacro(const std::string& files) { return std::string(SEXTANT_RUN) + " --host " + SEXTANT_TESTHOST + " " + files; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

TEST(EndToEnd, BringUpPrintsTheGoldenCallLog) {
  const SToolResult result = RunTool(RunMacro(kFixtureFolder + "/bringup/main.mac"));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, ReadFileBytes(kFixtureFolder + "/bringup/main.stdout"));
}

TEST(EndToEnd, EncodedMainFileGivesTheSameCallLog) {
  // The copy sits beside main.mac so that its relative includes still find their files.
  const std::string encoded = kFixtureFolder + "/bringup/main_copy.iod";
  ASSERT_EQ(RunTool(std::string(SEXTANT_ENCODE) + " " + kFixtureFolder + "/bringup/main.mac " + encoded).exitCode, 0);
  const SToolResult result = RunTool(RunMacro(encoded));
  std::filesystem::remove(encoded);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The log names the file of each call, the one difference to expect.
  EXPECT_EQ(Replace(result.out, "main_copy.iod:", "main.mac:"), ReadFileBytes(kFixtureFolder + "/bringup/main.stdout"));
}

TEST(EndToEnd, EncoderRefusesAnFFByteAndDecodesLikeTheEngine) {
  CTempFolder folder;
  // The 0xFF byte sits in the second line, which the message has to name.
  const std::string bad = folder.Write("bad.mac", "x = 1\ny = \"\xFF\"\n");
  const SToolResult refused = RunTool(std::string(SEXTANT_ENCODE) + " " + bad + " " + folder.Path() + "/bad.iod");
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("line 2"), std::string::npos) << refused.err;
  const std::string encoded = kFixtureFolder + "/encoded/bad_symbol.iod";
  ASSERT_EQ(RunTool(std::string(SEXTANT_ENCODE) + " -d " + encoded + " " + folder.Path() + "/decoded.txt").exitCode, 0);
  EXPECT_EQ(ReadFileBytes(folder.Path() + "/decoded.txt"), ReadFileBytes(kFixtureFolder + "/encoded/bad_symbol.txt"));
}

// Folders and FIFOs where a macro file is expected, named on the command
// line or by an include: each is a file open error with a non-zero exit,
// never a crash or a wait for a writer (the time-out would show one).
TEST(EndToEnd, MacroPathsThatNameNoRegularFileAreOpenErrors) {
  CTempFolder folder;
  for (const char* name : {"folder.mac", "d.iod", "d.rgi"}) std::filesystem::create_directory(folder / name);
  for (const char* name : {"pipe.mac", "pipe.iod"}) ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
  const auto openError = [](const std::string& path) { return "error : File open error. (" + path + ")\n"; };
  const auto includeError = [&](const std::string& name, const std::string& target) {
    return openError(folder / target) + (folder / name) + "(1): error : Failed to read include file(\"" + target + "\")\n";
  };
  struct SCase {
    std::string path;
    std::string errors;
  };
  const SCase cases[] = {
      {folder.Path(), openError(folder.Path())},
      {folder / "folder.mac", openError(folder / "folder.mac")},
      {folder / "d.iod", openError(folder / "d.iod")},
      {folder / "d.rgi", openError(folder / "d.rgi")},
      {folder / "pipe.mac", openError(folder / "pipe.mac")},
      {folder / "pipe.iod", openError(folder / "pipe.iod")},
      {folder.Write("includes_folder.mac", "#include \"d.iod\"\n"), includeError("includes_folder.mac", "d.iod")},
      {folder.Write("includes_pipe.mac", "#include \"pipe.mac\"\n"), includeError("includes_pipe.mac", "pipe.mac")},
  };
  for (const SCase& c : cases) {
    // On expiry timeout exits with 124, so a hang shows as a wrong exit code rather than stalling
    // the tests.
    const SToolResult result = RunTool("timeout 60 " + RunMacro(c.path));
    EXPECT_EQ(result.exitCode, 1) << c.path;
    EXPECT_EQ(result.err, c.errors) << c.path;
  }
}

TEST(EndToEnd, EncoderRefusesWhatIsNoRegularFile) {
  CTempFolder folder;
  ASSERT_EQ(mkfifo((folder / "pipe.mac").c_str(), 0600), 0);
  const std::string out = folder / "out.iod";
  for (const std::string& in : {folder.Path(), folder / "pipe.mac", folder / "missing.mac"}) {
    // "-d " brings its own space, so that the empty mode leaves the command line intact; both
    // directions must refuse the input alike.
    for (const char* mode : {"", "-d "}) {
      const SToolResult result = RunTool("timeout 60 " + std::string(SEXTANT_ENCODE) + " " + mode + in + " " + out);
      EXPECT_EQ(result.exitCode, 1) << mode << in;
      EXPECT_EQ(result.err, "sextant_encode: cannot read " + in + " (not a readable regular file)\n") << mode << in;
    }
  }
}

// A macro file, an include or an encoder input past 4 GiB: a read error
// naming the file, exit 1, at once and without an abort.
TEST(EndToEnd, SourcesAboveTheBoundAreRefusedUnread) {
  CTempFolder folder;
  const std::string huge = folder.WriteHuge("huge.mac");
  const std::string readError = "error : File read error. (" + huge + ")\n";
  const std::string includer = folder.Write("includes_huge.mac", "#include \"huge.mac\"\n");
  // For the include, the read error names the huge file, and the second message the file including
  // it.
  const std::pair<std::string, std::string> runs[] = {
      {huge, readError},
      {includer, readError + includer + "(1): error : Failed to read include file(\"huge.mac\")\n"},
  };
  for (const auto& [path, errors] : runs) {
    const SToolResult result = RunTool("timeout 60 " + RunMacro(path));
    EXPECT_EQ(result.exitCode, 1) << path;
    EXPECT_EQ(result.err, errors) << path;
  }
  for (const char* mode : {"", "-d "}) {
    const SToolResult result = RunTool("timeout 60 " + std::string(SEXTANT_ENCODE) + " " + mode + huge + " " + (folder / "out"));
    EXPECT_EQ(result.exitCode, 1) << mode;
    EXPECT_EQ(result.err, "sextant_encode: cannot read " + huge + " (larger than 16 MiB)\n") << mode;
  }
}

// Each fixture beside its golden error list, one message per line.
void ExpectGoldenErrors(const std::string& kind, int exitCode) {
  const std::string folder = kFixtureFolder + "/" + kind;
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Skips the golden .errors files, which lie in the same folder.
    if (entry.path().extension() != ".mac") continue;
    ++cases;
    // Golden files are free of absolute paths: a placeholder stands for the folder and is filled
    // in here.
    const std::string golden = Replace(ReadFileBytes(std::filesystem::path(entry.path()).replace_extension(".errors").string()), "<dir>", folder);
    const SToolResult result = RunTool(RunMacro(entry.path().string()));
    EXPECT_EQ(result.exitCode, exitCode) << entry.path();
    EXPECT_EQ(result.err, golden) << entry.path();
  }
  // Without this check an empty folder would pass with nothing tested.
  EXPECT_GT(cases, 0);
}

TEST(EndToEnd, LoadErrorsMatchTheirGoldenLists) { ExpectGoldenErrors("errors", 1); }

TEST(EndToEnd, RunErrorsMatchTheirGoldenLists) { ExpectGoldenErrors("runtime", 3); }

TEST(EndToEnd, UsageErrorsAreReported) {
  // Missing arguments give 2; with complete arguments, a host that cannot be opened gives 1.
  EXPECT_EQ(RunTool(SEXTANT_RUN).exitCode, 2);
  EXPECT_EQ(RunTool(std::string(SEXTANT_RUN) + " --host /nonexistent.so x.mac").exitCode, 1);
}

// A relative command_exec folder names the folder beside the macro file, so
// the program runs (in that folder) whether the macro is run from its own
// folder or from another; an absolute folder is taken as it stands.
TEST(EndToEnd, CommandExecFindsARelativeFolderBesideTheMacroFromAnyWorkingFolder) {
  CTempFolder folder;
  const std::filesystem::path macro = folder / "x";
  std::filesystem::create_directories(macro / "bin");
  std::filesystem::create_directories(macro / "other");
  // The script writes to its working folder, so ran.txt turns up in bin only if the program was
  // started there.
  folder.Write("x/bin/p.sh", "#!/bin/sh\necho ran > ran.txt\n");
  // The script needs the execute bit to be started.
  std::filesystem::permissions(macro / "bin/p.sh", std::filesystem::perms::owner_all);
  folder.Write("x/m.mac", "r = system.command_exec(0, \"bin\", \"p.sh\")\r\n");
  folder.Write("x/absolute.mac", "r = system.command_exec(0, \"" + (macro / "bin").string() + "\", \"p.sh\")\r\n");
  // From x/other, a folder taken relative to the working folder would be x/other/bin, which does
  // not exist.
  const struct {
    std::filesystem::path workingFolder;
    std::string file;
  } runs[] = {{macro, "m.mac"}, {macro / "other", "../m.mac"}, {macro / "other", "../absolute.mac"}};
  for (const auto& run : runs) {
    const std::string trace = run.workingFolder.string() + " " + run.file;
    const SToolResult result = RunTool("cd '" + run.workingFolder.string() + "' && " + RunMacro(run.file));
    EXPECT_EQ(result.exitCode, 0) << trace << ": " << result.err;
    // remove returns false when the file is missing, and clears the trace so that the next run
    // must produce its own.
    EXPECT_TRUE(std::filesystem::remove(macro / "bin/ran.txt")) << trace;
  }
}

}  // namespace
