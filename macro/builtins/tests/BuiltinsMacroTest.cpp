/*
 * These tests drive the built-in commands end to end, through the same macro file interface that a
 * host program uses. The first copies a fixture macro, its data and a probe program into a
 * temporary folder, runs it to its closing abort, and compares the files and messages it leaves.
 * The second feeds one-line macros to RunMacro, which builds a new macro file object per call so
 * that no namespace choice or message carries over. Messages are copied out before DeleteMacroFile
 * in both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sextant/CMacroCategoryBase.h>
#include <sextant/CMacroFileIF.h>
#include <sextant/CMacroPropertyIF.h>

#include "../../tests/TestSupport.h"
#include "source_paths.h"

namespace fs = std::filesystem;

namespace {

// probe.id, registered in two namespaces: answers which one a call reached.
class CProbeId : public CMacroCategoryBase {
 public:
  CProbeId(const char* nameSpace, int32_t id) : CMacroCategoryBase("probe", "id", true, false, nameSpace), id_(id) {}
  bool vfRun(CMacroPropertyIF* call) override { return call->vfSetResultInt(id_); }

 private:
  int32_t id_;
};

std::string BuiltinsFixture(const std::string& name) {
  std::ifstream in(std::string(SEXTANT_FIXTURES) + "/builtins/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BuiltinsMacro, RunsEveryBuiltInToTheAbort) {
  CTempFolder folder;
  for (const char* name : {"builtins.mac", "data.csv"}) folder.Write(name, BuiltinsFixture(name));
  fs::copy_file(EXEC_PROBE, folder / "exec_probe");

  CMacroFileIF* file = CreateMacroFile("simboard", true);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->vfRegisterCategory(nullptr, new CProbeId("simboard", 1), false));
  // The same probe.id under a second namespace gives 2 instead of 1, so the number a macro reads
  // tells which registration was reached.
  ASSERT_TRUE(file->vfRegisterCategory(nullptr, new CProbeId("simboard2", 2), false));
  const std::string path = folder / "builtins.mac";
  const bool loaded = file->vfLoad(path.c_str());
  EXPECT_TRUE(loaded) << (file->vfGetErrorCount() ? file->vfGetErrorMessage(0) : "");
  // The run is expected to end in failure, because the macro closes with an abort. The `loaded &&`
  // keeps vfRun from being called on a macro that did not load.
  EXPECT_FALSE(loaded && file->vfRun());
  std::vector<std::string> messages;
  for (uint32_t i = 0; i < file->vfGetErrorCount(); ++i) messages.emplace_back(file->vfGetErrorMessage(i));
  DeleteMacroFile(file);

  EXPECT_EQ(messages, (std::vector<std::string>{path + "(103): error : all built-ins done",
                                                path + "(103): error : run time error !"}));
  std::string results = WithCrLf(BuiltinsFixture("results.txt"));
  // The stored results hold <tmp> where a path of this run belongs. Each pass replaces the first
  // one left, five characters, until none is found.
  for (std::size_t at; (at = results.find("<tmp>")) != std::string::npos;) results.replace(at, 5, folder.Path());
  EXPECT_EQ(folder.Read("results.txt"), results);
  EXPECT_EQ(folder.Read("argv.txt"), BuiltinsFixture("argv.txt"));
  EXPECT_EQ(folder.Read("env.txt"), "42");
  EXPECT_TRUE(fs::exists(folder / "out"));
}

// One-line macros run on a fresh macro file object: the messages of the run.
std::vector<std::string> RunMacro(const CTempFolder& folder, const std::string& text) {
  const std::string path = folder.Write("one.mac", text);
  CMacroFileIF* file = CreateMacroFile("simboard", true);
  file->vfRegisterCategory(nullptr, new CProbeId("simboard", 1), false);
  std::vector<std::string> messages;
  if (file->vfLoad(path.c_str())) file->vfRun();
  for (uint32_t i = 0; i < file->vfGetErrorCount(); ++i) {
    std::string message = file->vfGetErrorMessage(i);
    // Searching from position 0 makes rfind a plain prefix test. The folder differs from run to
    // run, so "/some/folder/one.mac(1): error" becomes "<path>(1): error" and can be compared with
    // fixed text.
    if (message.rfind(path, 0) == 0) message.replace(0, path.size(), "<path>");
    messages.push_back(message);
  }
  DeleteMacroFile(file);
  return messages;
}

TEST(BuiltinsMacro, RegistryRulesForBuiltIns) {
  CTempFolder folder;
  const struct {
    const char* text;
    std::vector<std::string> messages;
  } cases[] = {
      {"wait_ms(1)\n", {}},
      {"using.namespace()\nusing.namespace()\nx = probe.id()\n", {}},
      {"string(\"x\")\n",
       {"<path>(1): error : Need property name for string() command.", "<path>(1): error : run time error !"}},
      {"using.namespace(\"\")\n",
       {"<path>(1): error : Error: namespace is null string", "<path>(1): error : run time error !"}},
      {"using.namespace(\"nowhere\")\n",
       {"<path>(1): error : Error: nowhere is invalid namespace", "<path>(1): error : run time error !"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunMacro(folder, c.text), c.messages) << c.text;
}

}  // namespace
