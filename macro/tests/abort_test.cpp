/*
 * Stops runs from a second thread while the first is inside vfRun: in an endless loop, during a
 * blocked command, and at arbitrary moments around short runs. The host's call count and hold
 * functions tell the aborting thread when the run has reached the wanted point.
 */
#include <atomic>
#include <thread>

#include "HostLibrary.h"
#include "TestSupport.h"

namespace {

class AbortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_file = CreateMacroFileNoRegisterRequest("simboard", false);
    ASSERT_TRUE(m_host.Register(m_file));
  }
  // Runs before m_host is destroyed, while the code of the commands is still loaded.
  void TearDown() override { DeleteMacroFile(m_file); }

  bool Load(const std::string& text) { return m_file->vfLoad(m_folder.Write("abort.mac", text).c_str()); }

  CTempFolder m_folder;
  CHostLibrary m_host;
  CMacroFileIF* m_file = nullptr;
};

TEST_F(AbortTest, EndlessLoopStopsWithAbortedAsLastMessage) {
  ASSERT_TRUE(Load("i = 0\nloop 1 == 1\n  reg.write(0x40, i)\n  i = i + 1\nendloop\n"));
  // The host's count starts at 0 for this test, so the abort comes only after the loop has made 50
  // calls.
  std::thread aborter([this] {
    while (m_host.CallCount() < 50) std::this_thread::yield();
    EXPECT_TRUE(m_file->vfAbort());
  });
  testing::internal::CaptureStdout();
  const bool ran = m_file->vfRun();
  testing::internal::GetCapturedStdout();
  aborter.join();
  EXPECT_FALSE(ran);
  const std::vector<std::string> errors = ErrorsOf(*m_file);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("Macro aborted."), std::string::npos) << errors.back();
  // The abort outlasts its run: a later run is refused.
  EXPECT_FALSE(m_file->vfRun());
  EXPECT_EQ(ErrorsOf(*m_file).back(), "error : internal error. Recieve run-request during aborting.");
}

TEST_F(AbortTest, BlockedCommandFinishesThenTheRunStops) {
  ASSERT_TRUE(Load("x = 1\nsensor.hold()\nreg.write(1, 2)\n"));
  std::thread aborter([this] {
    m_host.WaitForHold();
    EXPECT_TRUE(m_file->vfAbort());
    m_host.ReleaseHold();
  });
  testing::internal::CaptureStdout();
  const bool ran = m_file->vfRun();
  const std::string calls = testing::internal::GetCapturedStdout();
  aborter.join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(calls.find("reg.write"), std::string::npos);
  EXPECT_EQ(ErrorsOf(*m_file), (std::vector<std::string>{m_folder.Path() + "/abort.mac(2): error : Macro aborted."}));
}

TEST_F(AbortTest, AbortsRacingTheStartAndEndOfRuns) {
  for (int round = 0; round < 100; ++round) {
    CMacroFileIF* file = CreateMacroFileNoRegisterRequest("simboard", false);
    ASSERT_TRUE(file->vfLoad(m_folder.Write("race.mac", "x = 1\ny = x + 1\n").c_str()));
    std::atomic<bool> done{false};
    std::thread aborter([file, &done] {
      while (!done) file->vfAbort();
    });
    const bool ran = file->vfRun();
    done = true;
    aborter.join();
    const std::vector<std::string> errors = ErrorsOf(*file);
    // An abort may miss the run entirely, so both outcomes are right, but they must not mix:
    // success leaves no errors, failure ends with the abort message.
    if (ran) {
      EXPECT_TRUE(errors.empty());
    } else {
      ASSERT_FALSE(errors.empty());
      EXPECT_NE(errors.back().find("Macro aborted."), std::string::npos);
    }
    DeleteMacroFile(file);
  }
}

}  // namespace
