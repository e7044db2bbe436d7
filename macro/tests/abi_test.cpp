/*
 * Checks the library across module borders: commands come from a host loaded at run time, and the
 * tests use the exported interface to register, load, run and delete. The first test follows
 * command objects from registration to their deleter; others cover calls with null or unusual
 * input, repeated loads and the list of source files. The last compares the library's dynamic
 * symbols with a stored list.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "HostLibrary.h"
#include "source_paths.h"

namespace {

const std::string kFixtures = SEXTANT_FIXTURES;

TEST(CrossModule, HostCommandsRunAndDieInTheirModule) {
  CHostLibrary host;
  CMacroFileIF* file = CreateMacroFile("simboard", false);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(host.Register(file));
  const int live = host.LiveObjects();
  // One object for each of the 13 commands the host registers, probe.id counting twice as it
  // exists in two namespaces.
  EXPECT_EQ(live, 13);
  testing::internal::CaptureStdout();
  const bool ran = file->vfLoad((kFixtures + "/bringup/main.mac").c_str()) && file->vfRun();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran) << (file->vfGetErrorCount() ? file->vfGetErrorMessage(0) : "");
  CMacroCategoryBase* power = file->vfGetMacroCategoryObject("power", "power");
  ASSERT_NE(power, nullptr);
  EXPECT_STREQ(power->GetNameSpace(), "simboard");
  // The macro file and a command's own lookup must lead to the same object.
  EXPECT_EQ(file->vfGetMacroCategoryObject("probe", "id"), power->GetMacroCategoryObject("probe", "id"));
  EXPECT_EQ(file->vfGetMacroCategoryObject("reg", "nothing"), nullptr);
  // An index one past the last message gives an empty string, not null.
  EXPECT_STREQ(file->vfGetErrorMessage(file->vfGetErrorCount()), "");
  DeleteMacroFile(file);
  EXPECT_EQ(file, nullptr);
  // The first delete set the pointer to null, so a second one must do nothing.
  DeleteMacroFile(file);
  EXPECT_EQ(host.LiveObjects(), 0);
  // Sorted by full name, unlike the registration order, which starts with reg.write.
  EXPECT_STREQ(host.DeleterOrder(),
               "log.print.simboard\npower.power.simboard\npower.state.simboard\nprobe.id.simboard\nprobe.id.simboard2\n"
               "reg.block.simboard\nreg.load.simboard\nreg.read.simboard\nreg.value.simboard\nreg.write.simboard\n"
               "sensor.fail.simboard\nsensor.hold.simboard\nsensor.paths.simboard\n");
}

TEST(CrossModule, FileObjectEdgeCases) {
  CMacroFileIF* file = CreateMacroFileNoRegisterRequest("simboard", true);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->vfRegisterRequest());
  EXPECT_FALSE(file->vfAbort());
  EXPECT_EQ(file->vfGetErrorCount(), 0u);
  EXPECT_FALSE(file->vfLoad(nullptr));
  EXPECT_STREQ(file->vfGetErrorMessage(0), "error : File open error. ()");
  EXPECT_TRUE(file->vfSetWorkPath(nullptr));
  EXPECT_TRUE(file->vfSetRunMonitor(1, 2, 3));
  file->vfReserved();
  file->vfClearErrors();
  EXPECT_FALSE(file->vfRun());
  EXPECT_EQ(ErrorsOf(*file), (std::vector<std::string>{"error : Nothing macro sequence."}));
  EXPECT_FALSE(file->vfRegisterCategory(nullptr, nullptr, false));
  DeleteMacroFile(file);
}

TEST(CrossModule, TwoLoadsRunInLoadOrder) {
  CHostLibrary host;
  CMacroFileIF* file = CreateMacroFile("simboard", false);
  host.Register(file);
  ASSERT_TRUE(file->vfLoad((kFixtures + "/bringup/common/defines.mac").c_str()));
  ASSERT_TRUE(file->vfLoad((kFixtures + "/bringup/sensor/init.mac").c_str()));
  EXPECT_TRUE(file->vfRun());
  DeleteMacroFile(file);
}

// A host checks the file it writes against the files a load read: the
// loaded file and each include, plain or encoded (defines.mac is included
// under two names).
TEST(CrossModule, LoadsNameTheFilesTheyRead) {
  CHostLibrary host;
  CMacroFileIF* file = CreateMacroFile("simboard", false);
  host.Register(file);
  ASSERT_TRUE(file->vfLoad((kFixtures + "/bringup/main.mac").c_str()));
  // The call must replace this entry; were it kept, canonical would throw for a file that does not
  // exist.
  std::vector<std::string> files{"left over"};
  ASSERT_TRUE(GetMacroSourceFiles(file, files));
  std::set<std::string> read;
  for (std::string name : files) {
    // Windows separators would not resolve here, and the canonical form folds two spellings of one
    // file into a single set entry.
    std::replace(name.begin(), name.end(), '\\', '/');
    read.insert(std::filesystem::canonical(name).string());
  }
  const std::string bringup = std::filesystem::canonical(kFixtures + "/bringup").string();
  EXPECT_EQ(read, (std::set<std::string>{bringup + "/common/defines.mac", bringup + "/main.mac",
                                         bringup + "/sensor/init.mac", bringup + "/tables/gains.iod"}));
  DeleteMacroFile(file);
}

// Dynamic symbols of the library, project names only.
std::set<std::string> ExportedNames() {
  std::set<std::string> names;
  const std::string command = std::string("nm -D --defined-only -C '") + SEXTANT_LIBRARY + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    // fgets keeps the line end; a line of nothing else becomes empty, as npos + 1 is 0.
    text.erase(text.find_last_not_of("\r\n") + 1);
    // nm prints "address type name", as in "0000000000001234 T Name(int)", so the name starts
    // after the second space and may hold spaces itself.
    const std::size_t nameStart = text.find(' ', text.find(' ') + 1);
    if (nameStart == std::string::npos) continue;
    const std::string name = text.substr(nameStart + 1);
    if (name.rfind("std::", 0) == 0 || name.find(" std::") != std::string::npos || name.rfind("__", 0) == 0) continue;
    names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(CrossModule, ExportsExactlyTheInterface) {
  std::set<std::string> expected;
  std::FILE* list = std::fopen(SEXTANT_SYMBOLS, "r");
  ASSERT_NE(list, nullptr);
  char line[1024];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    std::string text(line);
    text.erase(text.find_last_not_of("\r\n") + 1);
    if (!text.empty()) expected.insert(text);
  }
  std::fclose(list);
  // Equality fails both for an export the list lacks and for a listed name no longer exported.
  EXPECT_EQ(ExportedNames(), expected);
}

}  // namespace
