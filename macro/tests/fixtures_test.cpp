#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

const std::string kFixtures = SEXTANT_FIXTURES;

struct SToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

SToolResult RunTool(const std::string& arguments) {
  CTempFolder folder;
  const std::string out = folder.Path() + "/out.txt";
  const std::string err = folder.Path() + "/err.txt";
  const int status = std::system((arguments + " >'" + out + "' 2>'" + err + "'").c_str());
  SToolResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFileBytes(out);
  result.err = ReadFileBytes(err);
  return result;
}

std::string RunMacro(const std::string& files) { return std::string(SEXTANT_RUN) + " --host " + SEXTANT_TESTHOST + " " + files; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

TEST(EndToEnd, BringUpPrintsTheGoldenCallLog) {
  const SToolResult result = RunTool(RunMacro(kFixtures + "/bringup/main.mac"));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, ReadFileBytes(kFixtures + "/bringup/main.stdout"));
}

TEST(EndToEnd, EncodedMainFileGivesTheSameCallLog) {
  const std::string encoded = kFixtures + "/bringup/main_copy.iod";
  ASSERT_EQ(RunTool(std::string(SEXTANT_ENCODE) + " " + kFixtures + "/bringup/main.mac " + encoded).exitCode, 0);
  const SToolResult result = RunTool(RunMacro(encoded));
  std::filesystem::remove(encoded);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Replace(result.out, "main_copy.iod:", "main.mac:"), ReadFileBytes(kFixtures + "/bringup/main.stdout"));
}

TEST(EndToEnd, EncoderRefusesAnFFByteAndDecodesLikeTheEngine) {
  CTempFolder folder;
  const std::string bad = folder.Write("bad.mac", "x = 1\ny = \"\xFF\"\n");
  const SToolResult refused = RunTool(std::string(SEXTANT_ENCODE) + " " + bad + " " + folder.Path() + "/bad.iod");
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("line 2"), std::string::npos) << refused.err;
  const std::string encoded = kFixtures + "/encoded/bad_symbol.iod";
  ASSERT_EQ(RunTool(std::string(SEXTANT_ENCODE) + " -d " + encoded + " " + folder.Path() + "/decoded.txt").exitCode, 0);
  EXPECT_EQ(ReadFileBytes(folder.Path() + "/decoded.txt"), ReadFileBytes(kFixtures + "/encoded/bad_symbol.txt"));
}

// Each fixture beside its golden error list, one message per line.
void ExpectGoldenErrors(const std::string& kind, int exitCode) {
  const std::string folder = kFixtures + "/" + kind;
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".mac") continue;
    ++cases;
    const std::string golden = Replace(ReadFileBytes(std::filesystem::path(entry.path()).replace_extension(".errors").string()), "<dir>", folder);
    const SToolResult result = RunTool(RunMacro(entry.path().string()));
    EXPECT_EQ(result.exitCode, exitCode) << entry.path();
    EXPECT_EQ(result.err, golden) << entry.path();
  }
  EXPECT_GT(cases, 0);
}

TEST(EndToEnd, LoadErrorsMatchTheirGoldenLists) { ExpectGoldenErrors("errors", 1); }

TEST(EndToEnd, RunErrorsMatchTheirGoldenLists) { ExpectGoldenErrors("runtime", 2); }

TEST(EndToEnd, UsageErrorsAreReported) {
  EXPECT_EQ(RunTool(SEXTANT_RUN).exitCode, 3);
  EXPECT_EQ(RunTool(std::string(SEXTANT_RUN) + " --host /nonexistent.so x.mac").exitCode, 3);
}

}  // namespace
