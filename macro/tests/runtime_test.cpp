/*
 * Runs small macro programs made of scripted steps and checks the order they execute in, the state
 * the program ends in and the messages it collects. A step typically notes its id in a trace, may
 * set a jump target, and then succeeds or fails. Further tests pin how the work path, a file's
 * folder and repeated backslashes are handled.
 */
#include <gtest/gtest.h>

#include <tq/win32/code_page.h>

#include <functional>
#include <memory>

#include "runtime/CMacroPrg.h"
#include "runtime/PathText.h"

namespace {

// A statement that runs a test step and may fail or jump.
class CStepStatement : public CMacroStatementBase {
 public:
  explicit CStepStatement(std::function<bool(CStepStatement&)> step, int32_t line = 1) : m_step(std::move(step)) {
    SetPosition(kFile, 0);
    m_line = line;
  }
  bool vfRun(CMacroVariableTable&) override { return m_step(*this); }

  bool Failing(const std::string& message) { return Fail(message); }

 private:
  inline static const std::string kFile = "m.mac";
  std::function<bool(CStepStatement&)> m_step;
};

// The id doubles as the line number, so a message such as m.mac(2) names the step that failed. The
// trace is held by reference and must outlive the program.
std::unique_ptr<CStepStatement> Step(std::vector<int>& trace, int id, bool succeed = true, uint32_t jump = kNoJumpTarget) {
  return std::make_unique<CStepStatement>(
      [&trace, id, succeed, jump](CStepStatement& self) {
        trace.push_back(id);
        self.m_jumpTarget = jump;
        return succeed ? true : self.Failing("step " + std::to_string(id) + " failed");
      },
      id);
}

TEST(MacroProgram, RunRequestFollowsTheState) {
  CMacroPrg empty;
  EXPECT_FALSE(empty.RunRequest());
  EXPECT_EQ(empty.ErrorMessages(), (std::vector<std::string>{"error : Nothing macro sequence."}));
  EXPECT_FALSE(empty.InsertMacroNode(nullptr, 0));
  EXPECT_EQ(empty.ErrorMessages().back(), "error : internal error: NULL macro registerd at CMacroPrg::InsertMacroNode()");

  std::vector<int> trace;
  CMacroPrg prg;
  prg.InsertMacroNode(Step(trace, 1), 0);
  EXPECT_EQ(prg.State(), eMacroPrgReady);
  EXPECT_TRUE(prg.RunRequest());
  EXPECT_EQ(prg.State(), eMacroPrgFinished);
  EXPECT_TRUE(prg.RunRequest());
  EXPECT_EQ(trace, (std::vector<int>{1, 1}));

  CMacroPrg reentered;
  bool nested = true;
  // nested starts as true, so false afterwards proves that the inner request was refused. The
  // comma expression makes the step itself succeed, and the outer run succeeds too, with the
  // message still in the list.
  reentered.InsertMacroNode(std::make_unique<CStepStatement>([&reentered, &nested](CStepStatement&) { return nested = reentered.RunRequest(), true; }), 0);
  EXPECT_TRUE(reentered.RunRequest());
  EXPECT_FALSE(nested);
  EXPECT_EQ(reentered.ErrorMessages(), (std::vector<std::string>{"error : internal error. Recieve run-request during running."}));

  CMacroPrg aborting;
  aborting.InsertMacroNode(std::make_unique<CStepStatement>([&aborting](CStepStatement&) { return aborting.RequestAbort(); }), 0);
  aborting.InsertMacroNode(Step(trace, 2), 1);
  // The abort is reported at the line of the step that asked for it and leaves a state in which
  // later run and abort requests are refused.
  EXPECT_FALSE(aborting.RunRequest());
  EXPECT_EQ(aborting.State(), eMacroPrgAborting);
  EXPECT_EQ(aborting.ErrorMessages(), (std::vector<std::string>{"m.mac(1): error : Macro aborted."}));
  EXPECT_FALSE(aborting.RunRequest());
  EXPECT_EQ(aborting.ErrorMessages().back(), "error : internal error. Recieve run-request during aborting.");
  EXPECT_FALSE(aborting.RequestAbort());
}

TEST(MacroProgram, StopFlagAndErrorReceiver) {
  struct SCase {
    bool stop;
    uint64_t receiver;
    std::vector<int> trace;
    std::vector<std::string> messages;
  };
  // With stop set the run ends at step 2. Without it all four steps run, and each failure adds its
  // own message plus a run time error line. A nonzero receiver leaves the program's own list
  // empty, but the run still returns false and ends in the error state.
  const SCase cases[] = {
      {true, 0, {1, 2}, {"m.mac(2): error : step 2 failed", "m.mac(2): error : run time error !"}},
      {false, 0, {1, 2, 3, 4}, {"m.mac(2): error : step 2 failed", "m.mac(2): error : run time error !", "m.mac(3): error : step 3 failed", "m.mac(3): error : run time error !"}},
      {false, 77, {1, 2, 3, 4}, {}},
  };
  for (const SCase& c : cases) {
    std::vector<int> trace;
    CMacroPrg prg;
    prg.SetErrorHandler(c.stop, c.receiver, 0);
    prg.InsertMacroNode(Step(trace, 1), 0);
    prg.InsertMacroNode(Step(trace, 2, false), 0);
    prg.InsertMacroNode(Step(trace, 3, false), 0);
    prg.InsertMacroNode(Step(trace, 4), 0);
    EXPECT_FALSE(prg.RunRequest());
    EXPECT_EQ(prg.State(), eMacroPrgError);
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(prg.ErrorMessages(), c.messages);
  }
}

TEST(MacroProgram, JumpsSkipTheRestOfTheNode) {
  std::vector<int> trace;
  CMacroPrg prg;
  // Inserting with 2 adds to the last node and with 1 opens a new one, giving the nodes {1, 9},
  // {2}, {3} and {4}. Targets count nodes from 0, so target 2 lands on step 3; target 40 lies past
  // the end and finishes the run successfully.
  prg.InsertMacroNode(Step(trace, 1, true, 2), 1);
  prg.InsertMacroNode(Step(trace, 9), 2);  // same node as 1, skipped by the jump
  prg.InsertMacroNode(Step(trace, 2), 1);
  prg.InsertMacroNode(Step(trace, 3, true, 40), 1);
  prg.InsertMacroNode(Step(trace, 4), 1);
  EXPECT_TRUE(prg.RunRequest());
  EXPECT_EQ(trace, (std::vector<int>{1, 3}));
  EXPECT_EQ(prg.NodeCount(), 4u);
}

TEST(MacroProgram, WorkPathIsResolvedAgainstTheMacroFolder) {
  struct SCase {
    const char* file;
    const char* workPath;
    const char* expected;
  };
  // A backslash is put between folder and work path even where the folder already ends in a
  // separator, hence the doubled one. Paths starting with a drive or a backslash are kept.
  const SCase cases[] = {
      {"C:\\m\\main.mac", "out", "C:\\m\\\\out"},
      {"C:\\m\\main.mac", "D:\\data", "D:\\data"},
      {"/m/main.mac", "", "/m/\\"},
      {"main.mac", "out", ".\\\\out"},
      {"/m/main.mac", "\\abs", "\\abs"},
  };
  for (const SCase& c : cases) {
    std::vector<int> trace;
    CMacroPrg prg;
    prg.InsertMacroNode(Step(trace, 1), 0);
    prg.SetMacroFileName(c.file);
    prg.SetWorkPath(c.workPath);
    prg.RunRequest();
    EXPECT_EQ(prg.WorkPath(), c.expected) << c.file << " " << c.workPath;
  }
}

TEST(PathText, FolderAndNormalisation) {
  struct SCase {
    const char* path;
    const char* folder;
    const char* normalized;
  };
  // The folder runs up to and including the last separator, of either kind, and is a dot with a
  // backslash when there is none. Its backslash pairs are collapsed as well, so three become two.
  // Forward slashes aren't collapsed.
  const SCase cases[] = {
      {"C:\\m\\main.mac", "C:\\m\\", "C:\\m\\main.mac"},
      {"/m/sub\\a.mac", "/m/sub\\", "/m/sub\\a.mac"},
      {"main.mac", ".\\", "main.mac"},
      {"", ".\\", ""},
      {"\\\\\\\\srv\\\\share\\\\x", "\\\\srv\\share\\", "\\\\srv\\share\\x"},
      {"a\\\\\\b", "a\\\\", "a\\\\b"},
      {"a//b", "a//", "a//b"},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(GetFolderOfPath(c.path), c.folder) << c.path;
    EXPECT_EQ(NormalizeBackslashes(c.path), c.normalized) << c.path;
  }
}

TEST(PathText, DoubleByteTrailBackslashIsNoSeparator) {
  const std::string path = "C:\\dir\\\x95\\.mac";  // 0x95 0x5C is one character
  tq::win32::set_double_byte_test_code_page(true);
  EXPECT_EQ(GetFolderOfPath(path), "C:\\dir\\");
  // The first backslash belongs to the character before it, so the second stands alone and nothing
  // collapses. With the code page off the two are a pair and become one.
  EXPECT_EQ(NormalizeBackslashes("\x95\\\\x"), "\x95\\\\x");
  tq::win32::set_double_byte_test_code_page(false);
  EXPECT_EQ(GetFolderOfPath(path), "C:\\dir\\\x95\\");
  EXPECT_EQ(NormalizeBackslashes("\x95\\\\x"), "\x95\\x");
}

}  // namespace
