// libOpenNI2 finds its way back from its drivers folder by the working
// folder's name, which must fit 256 bytes and still exist; the library
// brings the process back to the folder itself. OpenNI2 starts with the
// first initialise of a process, so each case runs as a program of its own
// (CTest runs the second case again alone).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/rack.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"
#include "tq720.h"

namespace {

const bool fast_clock = [] { return setenv("TQ_CLOCK_SCALE", "0.001", 0) == 0; }();

class working_folder : public ::testing::TestWithParam<bool> {};

TEST_P(working_folder, first_initialise_leaves_the_process_in_it) {
  const bool removed = GetParam();
  const tq::testing::temp_folder root("lifecycle");
  auto folder = root.path();
  while (folder.string().size() < 300) folder /= std::string(40, 'd');
  std::filesystem::create_directories(folder);
  const tq::testing::scoped_working_directory inside(folder);
  if (removed) std::filesystem::remove(folder);
  struct stat before {};
  ASSERT_EQ(::stat(".", &before), 0);
  sim::rack::instance().plug("tq720a");
  ASSERT_TRUE(tq720_initialize(nullptr, nullptr, nullptr, nullptr, nullptr));
  struct stat after {};
  ASSERT_EQ(::stat(".", &after), 0);
  EXPECT_EQ(before.st_dev, after.st_dev);
  EXPECT_EQ(before.st_ino, after.st_ino);
  tq720_shutdown(nullptr);
  sim::rack::instance().reset();
}

INSTANTIATE_TEST_SUITE_P(lifecycle, working_folder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "removed" : "long"; });

}  // namespace
