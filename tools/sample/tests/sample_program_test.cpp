// tq720_sample run as a user runs it: its own process, a module path in
// TQ_SIM, OpenNI2 and the simulated-module plug-in, a scratch working
// folder and the project clock scaled.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sample_output.h"
#include "tq/temp_folder.h"

namespace {

using sample_testing::expect_averages_near;
using sample_testing::expect_consistent_frames;
using sample_testing::read_sample_output;

// The default scene: a wall 1000 mm away, depth of mode 0x0F01 in int16
// planes, within the single-frequency bound. The scene has no emitter, so
// the tq720a's parallax correction moves the mean by about half a
// millimetre, well inside it.
constexpr double default_wall_mm = 1000.0;
constexpr double single_frequency_bound_mm = 2.0;

struct program_run {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

program_run run_sample_program(const std::string& tq_sim, const char* clock_scale) {
  const tq::testing::temp_folder folder("tq720_sample");
  const auto err_file = folder / "stderr";
  const std::string command = "cd " + quoted(folder.path().string()) + " && TQ_SIM=" + quoted(tq_sim) +
                              " TQ_CLOCK_SCALE=" + clock_scale + " " + quoted(TQ720_SAMPLE) + " 2>" +
                              quoted(err_file.string());
  program_run run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start " << command;
    return run;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int wait_status = ::pclose(pipe);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  std::ostringstream err;
  err << std::ifstream(err_file).rdbuf();
  run.err = err.str();
  return run;
}

void expect_default_wall_run(const program_run& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  const auto report = read_sample_output(run.out);
  EXPECT_TRUE(report.starting);
  EXPECT_TRUE(report.started);
  EXPECT_EQ(report.frames.size(), 25u) << run.out;
  expect_consistent_frames(report);
  expect_averages_near(report, default_wall_mm, single_frequency_bound_mm);
}

TEST(sample_program, streams_25_frames_of_the_default_wall) {
  expect_default_wall_run(run_sample_program("tq720a", "0.5"));
}

TEST(sample_program, streams_the_same_through_the_vkr610_board) {
  if (!std::filesystem::exists(TQ_VKR610_DRIVER)) {
    GTEST_SKIP() << "skipped: " << TQ_VKR610_DRIVER << " is not in this build";
  }
  expect_default_wall_run(run_sample_program("vkr610:tq720a", "0.5"));
}

TEST(sample_program, without_a_module_ends_with_255) {
  const auto run = run_sample_program("", "0.001");
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.err.starts_with("Failed to initialize device: ")) << run.err;
  EXPECT_EQ(read_sample_output(run.out).frames.size(), 0u);
}

}  // namespace
