/*
 * Runs one macro on two threads, through separate macro file objects, while the test's own thread
 * sets and reads system variables, so that three users meet in one store. Failed runs and failed
 * host calls raise an atomic counter, which is checked after both joins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sextant/CMacroFileIF.h>
#include <sextant/SystemVariables.h>

#include "../../tests/TestSupport.h"

namespace {

// A macro that writes and reads system variables in a loop.
const char kMacro[] =
    "i = 0\n"
    "loop i < 200\n"
    "  system.variable(\"SEXTANT_SHARED\") = i\n"
    "  v = system.variable(\"SEXTANT_SHARED\")\n"
    "  system.variable(\"SEXTANT_SHARED_REAL\") = 0.5\n"
    "  i = i + 1\n"
    "endloop\n";

TEST(SystemVariableThreads, TwoMacroRunsAndTheHostShareTheStore) {
  CTempFolder folder;
  const std::string path = folder.Write("vars.mac", kMacro);
  std::atomic<int> failures{0};
  // Set before the runs start, so the host's reads never meet an unset name.
  ASSERT_TRUE(SetSystemVariable("SEXTANT_SHARED", 0L));
  ASSERT_TRUE(SetSystemVariable("SEXTANT_SHARED_REAL", 0.5));
  const auto runMacro = [&] {
    CMacroFileIF* file = CreateMacroFile("simboard", false);
    if (file == nullptr || !file->vfLoad(path.c_str()) || !file->vfRun()) ++failures;
    DeleteMacroFile(file);
  };
  std::thread first(runMacro);
  std::thread second(runMacro);
  for (long i = 0; i < 200; ++i) {
    long value = 0;
    double real = 0;
    // Counted, not asserted: a fatal assertion would return with the threads still joinable, and
    // destroying such a std::thread ends the process.
    if (!SetSystemVariable("SEXTANT_HOST", i) || !GetSystemVariable("SEXTANT_SHARED", value) ||
        !GetSystemVariable("SEXTANT_SHARED_REAL", real)) {
      ++failures;
    }
  }
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  long last = -1;
  ASSERT_TRUE(GetSystemVariable("SEXTANT_SHARED", last));
  // Both runs write 0 to 199 in rising order, so whichever thread writes last leaves 199.
  EXPECT_EQ(last, 199);
}

}  // namespace
