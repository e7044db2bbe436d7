#include "KestrelTestSupport.h"

#include "LiveKestrel.h"

#include <functional>
#include <mutex>
#include <thread>

namespace {

bool CallLoadInfo(CKestrelIF* kestrel, int target, int index, const char* algorithm, const std::string& file,
                  std::string& message) {
  return kestrel->GetLoadInfoFunction()(target, index, algorithm, file.c_str(), message);
}

TEST(KestrelLiveObject, NoLiveObjectIsAnInternalError) {
  std::string message;
  EXPECT_FALSE(LoadInfoCallback(0, 1, "gain03", kGainFile.c_str(), message));
  EXPECT_EQ(message, "internal error.");
}

TEST_F(KestrelTest, CallbackLoadsWithTheMaskOfTheCommandsLastRun) {
  std::string message = "untouched";
  EXPECT_FALSE(CallLoadInfo(kestrel, 0, 1, "gain03", kGainFile, message));
  EXPECT_EQ(message, "untouched");  // no macro file registered yet
  ASSERT_TRUE(Run(LoadInfo("0, 1, \"gain03\", " + Quoted(kGainFile) + ", 0x6")).empty());
  ASSERT_TRUE(CallLoadInfo(kestrel, 1, 4, "shutter01", kShutterFile, message));
  EXPECT_EQ(message, "OK.");
  EXPECT_EQ(TypeAt(1, 3, 1), EXPOSURE_TYPE_S01);
  EXPECT_EQ(TypeAt(1, 3, 2), EXPOSURE_TYPE_S01);
  EXPECT_FALSE(CallLoadInfo(kestrel, 0, 1, "gain", kGainFile, message));
  EXPECT_EQ(message, "Unknown algorithm.");
}

TEST_F(KestrelTest, TheRegisteredObjectIsLiveAndOnlyItsOwnDestructionClearsIt) {
  CKestrelIF* other = CreateKestrelFile();
  ASSERT_TRUE(Run("x = 1").empty());  // this fixture's object registers after `other` was made
  std::string message;
  ASSERT_TRUE(CallLoadInfo(other, 0, 1, "gain03", kGainFile, message)) << message;
  EXPECT_TRUE(kestrel->IsLoadedTarget0(0, 0));
  EXPECT_FALSE(other->IsLoadedTarget0(0, 0));
  DeleteKestrelFile(&other);
  EXPECT_EQ(other, nullptr);
  EXPECT_TRUE(CallLoadInfo(kestrel, 0, 2, "gain03", kGainFile, message)) << message;
  DeleteKestrelFile(&other);  // null is left alone
}

TEST_F(KestrelTest, AnOlderMacroFileKeepsItsOwnTable) {
  ASSERT_TRUE(Run("x = 1").empty());
  CMacroFileIF* older = files.back();
  ASSERT_TRUE(Run("x = 1").empty());
  EXPECT_TRUE(RunIn(older, LoadInfo("0, 1, \"gain03\", " + Quoted(kGainFile))).empty());
  EXPECT_FALSE(kestrel->IsLoadedTarget0(0, 0));
}

}  // namespace

namespace {

// Two hosts on two threads, each creating its plug-in object and running its
// macros under one process-wide run lock as the board access does: every load
// reaches the table of the object registered for that run. Creation makes an
// object live too, so a creation outside the lock would take over the other
// host's run between its registration and its load.
TEST(KestrelLiveObject, RunsOnTwoThreadsFillTheirOwnTables) {
  std::mutex runLock;
  const auto host = [&runLock](int target, bool& ownTableOnly) {
    CKestrelIF* kestrel = [&runLock] {
      const std::lock_guard lock(runLock);
      return CreateKestrelFile();
    }();
    for (int run = 0; run < 50; ++run) {
      CMacroFileIF* file = CreateMacroFile("kite", false);
      {
        const std::lock_guard lock(runLock);
        kestrel->RegisterMacroCategory(file);
        std::string message;
        const bool loaded = kestrel->GetLoadInfoFunction()(target, 1, "gain03", kGainFile.c_str(), message);
        ownTableOnly = ownTableOnly && loaded && kestrel->IsLoadedTarget0(0, 0) == (target == 0) &&
                       kestrel->IsLoadedTarget1(0, 0) == (target == 1);
      }
      DeleteMacroFile(file);
    }
    DeleteKestrelFile(&kestrel);
  };
  bool gainHost = true;
  bool exposureHost = true;
  std::thread first(host, 0, std::ref(gainHost));
  std::thread second(host, 1, std::ref(exposureHost));
  first.join();
  second.join();
  EXPECT_TRUE(gainHost);
  EXPECT_TRUE(exposureHost);
}

}  // namespace
