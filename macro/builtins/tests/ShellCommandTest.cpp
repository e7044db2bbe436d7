/*
 * Runs real child programs through RunShellCommand and checks what they received and how their end
 * is reported. The probe program leaves its arguments, a requested variable and its process id in
 * files in the folder, and the tests read these afterwards. Failures are told apart by message:
 * not found, a folder, not startable, timed out, or ended without an exit code.
 */
#include "ShellCommand.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "../../tests/TestSupport.h"
#include "source_paths.h"
#include "tq/clock.h"

namespace fs = std::filesystem;

namespace {

class ShellCommand : public testing::Test {
 protected:
  // The command is looked up inside the given folder, so the probe has to be copied there before
  // each test.
  void SetUp() override { fs::copy_file(EXEC_PROBE, folder_ / "exec_probe"); }

  bool Run(const std::vector<std::string>& parameters, std::uint32_t timeout = 0,
           const std::vector<std::string>& variables = {}) {
    return RunShellCommand(folder_.Path(), "exec_probe", parameters, timeout, variables, exitCode_, message_);
  }

  CTempFolder folder_;
  std::int32_t exitCode_ = -1;
  std::string message_;
};

TEST_F(ShellCommand, GivesTheExitCodeAndRunsInTheFolder) {
  ASSERT_TRUE(Run({"-v", "exit=3"})) << message_;
  EXPECT_EQ(exitCode_, 3);
  EXPECT_EQ(folder_.Read("argv.txt"), "-v\nexit=3\n");
}

TEST_F(ShellCommand, ParameterWithBlanksQuotesAndSemicolonIsOneArgument) {
  // A shell would split this at the blanks and semicolon and run the touch commands. One intact
  // line in argv.txt and no pwned files show that the text arrived as a single argument.
  const std::string tricky = "a b \"c\" ; touch pwned; $(touch pwned2)";
  ASSERT_TRUE(Run({tricky, "'x y'"})) << message_;
  EXPECT_EQ(exitCode_, 0);
  EXPECT_EQ(folder_.Read("argv.txt"), tricky + "\n'x y'\n");
  EXPECT_FALSE(fs::exists(folder_ / "pwned"));
  EXPECT_FALSE(fs::exists(folder_ / "pwned2"));
}

TEST_F(ShellCommand, VariablesReachTheChildAndWinOverTheEnvironment) {
  ::setenv("SEXTANT_PROBE_VAR", "from-process", 1);
  ASSERT_TRUE(Run({"env=SEXTANT_PROBE_VAR"}, 0, {"SEXTANT_PROBE_VAR=from-map"}));
  EXPECT_EQ(folder_.Read("env.txt"), "from-map");
  // Without an entry in the list, the child sees the value inherited from this process.
  ASSERT_TRUE(Run({"env=SEXTANT_PROBE_VAR"}));
  EXPECT_EQ(folder_.Read("env.txt"), "from-process");
  ::unsetenv("SEXTANT_PROBE_VAR");
}

TEST_F(ShellCommand, ReportsMissingFolderAndUnrunnableFiles) {
  std::int32_t code = 0;
  std::string message;
  EXPECT_FALSE(RunShellCommand(folder_.Path(), "nothing", {}, 0, {}, code, message));
  EXPECT_EQ(message, "system.command_exec() : Command(" + folder_.Path() + "\\nothing) is not find.");

  fs::create_directory(folder_ / "sub");
  EXPECT_FALSE(RunShellCommand(folder_.Path(), "sub", {}, 0, {}, code, message));
  EXPECT_EQ(message, "system.command_exec() : Command is directory.");

  folder_.Write("plain.txt", "not a program\n");
  // The file exists, so the lookup succeeds and the failure comes from starting it.
  EXPECT_FALSE(RunShellCommand(folder_.Path(), "plain.txt", {}, 0, {}, code, message));
  EXPECT_EQ(message, "system.command_exec() : failed to run command.");

  EXPECT_FALSE(RunShellCommand(folder_.Path() + "\\missing_folder", "exec_probe", {}, 0, {}, code, message));
  EXPECT_EQ(message, "system.command_exec() : Command(" + folder_.Path() + "\\missing_folder\\exec_probe) is not find.");
}

TEST_F(ShellCommand, TimeOutKillsAndReapsTheProgram) {
  tq::clock::scoped_scale faster(0.25);
  EXPECT_FALSE(Run({"sleep=10"}, 2));
  EXPECT_EQ(message_, "system.command_exec() : command timeout.");
  const std::string pidText = folder_.Read("pid.txt");
  ASSERT_FALSE(pidText.empty());
  errno = 0;
  // Signal 0 sends nothing and just asks whether the process exists. A killed child that nobody
  // waited for would still be found, so ESRCH proves that it was reaped as well.
  EXPECT_EQ(::kill(static_cast<pid_t>(std::stol(pidText)), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ShellCommand, ProgramEndedBySignalHasNoExitCode) {
  folder_.Write("self_kill", "#!/bin/sh\nkill -9 $$\n");
  // The script needs the execute permission; without it the start would fail and a different
  // message would appear.
  fs::permissions(folder_ / "self_kill", fs::perms::owner_all);
  std::int32_t code = 0;
  std::string message;
  EXPECT_FALSE(RunShellCommand(folder_.Path(), "self_kill", {}, 0, {}, code, message));
  EXPECT_EQ(message, "system.command_exec() : can't get exitcode.");
}

}  // namespace
