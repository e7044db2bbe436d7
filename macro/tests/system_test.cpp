/*
 * Checks two stores a macro engine keeps per process: typed system variables and a table of plugin
 * and board module handles. Both live in process-wide state, so a test that needs control over the
 * environment at load, or a table nobody has touched yet, starts this binary again through
 * RunChild and does its real checks there. SEXTANT_CHILD tells the two roles apart: the parent
 * only expects a passing exit, the child runs the rest of the body. The other tests run in place
 * and use their own variable names, so they don't disturb each other.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sextant/SystemVariables.h>
#include <tq/win32/shared_memory.h>

#include "system/CMacroPluginTable.h"

extern char** environ;

namespace {

HWND Handle(uintptr_t value) { return reinterpret_cast<HWND>(value); }

// Runs this test program again with one test and extra environment entries;
// true when that test passed.
bool RunChild(const std::string& test, std::vector<std::string> environment) {
  // The child opens /proc/self/exe before its exec, while it still has this program's image, so no
  // path to the binary is needed. The test name must be the exact Suite.Name, since gtest by
  // default also exits with 0 when a filter matches nothing.
  std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + test};
  environment.push_back("SEXTANT_CHILD=1");
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  // Pointers are taken only after both string vectors have stopped growing; a later push_back
  // could move the strings and leave argv or envp dangling.
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn returns the error number itself, so anything but 0 means no child exists to wait
  // for.
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal, for example in a crash, has no exit code and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool InChild() { return std::getenv("SEXTANT_CHILD") != nullptr; }

TEST(SystemVariables, StorageRules) {
  long integer = 0;
  double floating = 0;
  EXPECT_TRUE(SetSystemVariable("SEXTANT_T_FLOAT", 3.5));
  EXPECT_TRUE(GetSystemVariable("SEXTANT_T_FLOAT", floating));
  EXPECT_EQ(floating, 3.5);
  // The stored type decides which read succeeds: 3.5 isn't cut to 3 for an integer read, and -7
  // below isn't widened for a floating one.
  EXPECT_FALSE(GetSystemVariable("SEXTANT_T_FLOAT", integer));
  EXPECT_TRUE(SetSystemVariable("SEXTANT_T_INT", -7L));
  EXPECT_TRUE(GetSystemVariable("SEXTANT_T_INT", integer));
  EXPECT_EQ(integer, -7);
  EXPECT_FALSE(GetSystemVariable("SEXTANT_T_INT", floating));
  // A name that was never set reads as integer 0 with success, but as floating it fails.
  EXPECT_TRUE(GetSystemVariable("SEXTANT_T_UNSET", integer));
  EXPECT_EQ(integer, 0);
  EXPECT_FALSE(GetSystemVariable("SEXTANT_T_UNSET", floating));
  // Integers are kept in 32 bits and saturate: 5000000000 comes back as 2147483647 instead of
  // wrapping.
  EXPECT_TRUE(SetSystemVariable("SEXTANT_T_BIG", 5000000000L));
  EXPECT_TRUE(GetSystemVariable("SEXTANT_T_BIG", integer));
  EXPECT_EQ(integer, 2147483647);
  // The setter's argument type counts, not the value, so 3.0 stays floating although it is whole.
  EXPECT_TRUE(SetSystemVariable("SEXTANT_T_WHOLE", 3.0));
  EXPECT_FALSE(GetSystemVariable("SEXTANT_T_WHOLE", integer));
  // Written into the engine, never into the process environment.
  EXPECT_EQ(std::getenv("SEXTANT_T_INT"), nullptr);
}

// No variable can have a null, empty or "A=B" name: every overload refuses
// one, and a read leaves its output as it was.
TEST(SystemVariables, EveryOverloadRefusesAnInvalidName) {
  // This entry shows that "A=B" isn't cut at the equals sign and treated as a write to A: it must
  // still hold 3 at the end.
  ASSERT_TRUE(SetSystemVariable("A", 3L));
  // The cast gives the list one element type; a bare nullptr among string literals would stop it
  // from being deduced.
  for (const char* bad : {static_cast<const char*>(nullptr), "", "A=B", "=A"}) {
    const std::string shown = bad != nullptr ? bad : "(null)";
    // Start values other than 0 matter here, because a successful read of an unset name would
    // store 0.
    long integer = 5;
    double floating = 2.5;
    EXPECT_FALSE(GetSystemVariable(bad, integer)) << shown;
    EXPECT_EQ(integer, 5) << shown;
    EXPECT_FALSE(GetSystemVariable(bad, floating)) << shown;
    EXPECT_EQ(floating, 2.5) << shown;
    EXPECT_FALSE(SetSystemVariable(bad, 1L)) << shown;
    EXPECT_FALSE(SetSystemVariable(bad, 1.5)) << shown;
  }
  long integer = 0;
  EXPECT_TRUE(GetSystemVariable("A", integer));
  EXPECT_EQ(integer, 3);
}

TEST(SystemVariables, SeededFromTheEnvironmentAtLoad) {
  if (!InChild()) {
    EXPECT_TRUE(RunChild("SystemVariables.SeededFromTheEnvironmentAtLoad", {"SEXTANT_T_TEXT=12abc", "SEXTANT_T_EXP=1e3", "SEXTANT_T_HUGE=99999999999"}));
    return;
  }
  long integer = 0;
  double floating = 0;
  // Trailing letters make "12abc" no number of either type, so both reads fail rather than
  // yielding 12.
  EXPECT_FALSE(GetSystemVariable("SEXTANT_T_TEXT", integer));
  EXPECT_FALSE(GetSystemVariable("SEXTANT_T_TEXT", floating));
  EXPECT_TRUE(GetSystemVariable("SEXTANT_T_EXP", floating));
  EXPECT_EQ(floating, 1000.0);
  EXPECT_TRUE(GetSystemVariable("SEXTANT_T_HUGE", integer));
  EXPECT_EQ(integer, 2147483647);
  // The environment is read once, so a later setenv goes unseen. The integer still held
  // 2147483647, so the 0 below comes from the unset rule.
  setenv("SEXTANT_T_LATE", "5", 1);
  EXPECT_TRUE(GetSystemVariable("SEXTANT_T_LATE", integer));
  EXPECT_EQ(integer, 0);
}

TEST(SystemVariables, ConcurrentWritersNeverTouchTheEnvironment) {
  std::atomic<bool> stop{false};
  // getenv and localtime_r may read the environment (localtime_r for TZ), so a setter that changed
  // it would race with this loop.
  std::thread reader([&stop] {
    while (!stop) {
      std::getenv("PATH");
      std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (long i = 0; i < 2000; ++i) {
        SetSystemVariable(("SEXTANT_T_W" + std::to_string(t)).c_str(), i);
        long value = 0;
        GetSystemVariable(("SEXTANT_T_W" + std::to_string(t)).c_str(), value);
        // Each thread has its own handle, 0x1000 + t, so a remove can't hit another thread's
        // entry. These calls touch this process's table, one reason why the table tests run in a
        // child.
        SetMacroPluginInfo(t, Handle(0x1000 + static_cast<uintptr_t>(t)));
        RemoveMacroPluginInfo(Handle(0x1000 + static_cast<uintptr_t>(t)));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // The flag is set after the writers finish, so the reader overlaps all of them, and before its
  // join, which would otherwise never return.
  stop = true;
  reader.join();
  for (int t = 0; t < 4; ++t) {
    long value = 0;
    EXPECT_TRUE(GetSystemVariable(("SEXTANT_T_W" + std::to_string(t)).c_str(), value));
    EXPECT_EQ(value, 1999);
  }
}

TEST(PluginTable, NameSlotsAndRemove) {
  EXPECT_EQ(PluginTableName(4242), "TARN_MACRO_PLUGIN_INFO_SHARED_MEMORY4242");
  if (!InChild()) {
    EXPECT_TRUE(RunChild("PluginTable.NameSlotsAndRemove", {}));
    return;
  }
  int id = 0;
  HWND handle = nullptr;
  EXPECT_FALSE(GetMacroPluginInfo(0, &id, &handle));  // no table yet
  SetMacroPluginInfo(5, nullptr);                     // writes the id, slot stays free
  EXPECT_FALSE(GetMacroPluginInfo(0, &id, &handle));
  // Two ids share one handle here, which shows that a set takes the next free slot instead of
  // looking for the handle.
  SetMacroPluginInfo(6, Handle(0x10));
  SetMacroPluginInfo(7, Handle(0x10));
  ASSERT_TRUE(GetMacroPluginInfo(0, &id, &handle));
  EXPECT_EQ(id, 6);
  ASSERT_TRUE(GetMacroPluginInfo(1, &id, &handle));
  EXPECT_EQ(id, 7);
  // Remove frees the first slot with that handle and moves nothing: slot 0 is empty, slot 1 still
  // holds id 7.
  RemoveMacroPluginInfo(Handle(0x10));
  EXPECT_FALSE(GetMacroPluginInfo(0, &id, &handle));
  EXPECT_TRUE(GetMacroPluginInfo(1, &id, &handle));
  EXPECT_FALSE(GetMacroPluginInfo(100, &id, &handle));
  EXPECT_FALSE(GetMacroPluginInfo(-1, &id, &handle));
  // Slot 1 is still taken, so id 0 goes to slot 0, id 1 to slot 2 and id n to slot n + 1. Slot 99,
  // the last, gets id 98, and the ids from 99 on find no room.
  for (int i = 0; i < 120; ++i) SetMacroPluginInfo(i, Handle(0x100 + static_cast<uintptr_t>(i)));
  EXPECT_TRUE(GetMacroPluginInfo(99, &id, &handle));
  EXPECT_EQ(id, 98);
  int boardId = 0;
  // Board modules have slots of their own: slot 0 is free for them although the plugin slots are
  // full.
  SetBoardModuleInfo(3, Handle(0x33));
  EXPECT_TRUE(GetBoardModuleInfo(0, &boardId, &handle));
  EXPECT_EQ(boardId, 3);
  EXPECT_EQ(handle, Handle(0x33));
}

TEST(PluginTable, LeftoverBlockIsReplaced) {
  if (!InChild()) {
    EXPECT_TRUE(RunChild("PluginTable.LeftoverBlockIsReplaced", {}));
    return;
  }
  // The name holds the process id, so it must be built in the child, whose table is the one under
  // test.
  const std::string name = PluginTableName(getpid());
  bool created = false;
  {
    auto leftover = tq::win32::SharedMemory::open_or_create(name, CMacroPluginTable::kSize, created);
    ASSERT_TRUE(leftover);
    // With every byte set, slot 0 would look occupied if the old contents were kept, so the
    // failing read below proves they were not.
    std::memset(leftover->data(), 0x7F, CMacroPluginTable::kSize);
  }
  int id = 0;
  HWND handle = nullptr;
  EXPECT_FALSE(GetMacroPluginInfo(0, &id, &handle));
  SetMacroPluginInfo(1, Handle(0x1));
  ASSERT_TRUE(GetMacroPluginInfo(0, &id, &handle));
  EXPECT_EQ(id, 1);
  EXPECT_FALSE(GetMacroPluginInfo(1, &id, &handle));
}

}  // namespace
