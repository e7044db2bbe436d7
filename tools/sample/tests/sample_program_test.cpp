// tq720_sample run as a user runs it: its own process, a module path in
// TQ_SIM, OpenNI2 and the simulated-module plug-in, a scratch working
// folder and the project clock scaled.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "openni2_copy.h"
#include "sample_output.h"
#include "source_paths.h"
#include "tq/sanitizer_build.h"
#include "tq/temp_folder.h"

namespace {

using sample_testing::expect_averages_near;
using sample_testing::expect_consistent_frames;
using tools_testing::openni2_copy;
using sample_testing::read_sample_output;

// The default scene: a wall 1000 mm away, depth of mode 0x0F01 in int16
// planes, within the single-frequency bound. The scene has no emitter, so
// the tq720a's parallax correction moves the mean by about half a
// millimetre, well inside it.
constexpr double default_wall_mm = 1000.0;
constexpr double single_frequency_bound_mm = 2.0;
// The module at twice real speed (under a sanitizer, at half).
const double streaming_scale = tq::testing::streaming_clock_scale(0.5);

struct program_run {
  int status = -1;
  std::string out;
  std::string err;
  // The client library's logs the run left in its output/ folder, by name.
  std::set<std::string> client_logs;
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The VKR610 driver in an OpenNI2 of the test's own: the driver folder it
// may write into is not the build's.
openni2_copy vkr610_openni2() {
  return openni2_copy(TQ_OPENNI2_LIBRARY,
                      {TQ_VKR610_DRIVER, TQ_VKR610_SHIPPED_FOLDER, TQ_VKR610_CLIENT_LIBRARY});
}

// Who runs the program.
enum class runner {
  test,  // the test's own user
  // A user who may not override file permissions, as an ordinary user of
  // an install owned by root: root gives up the capabilities that would.
  ordinary_user,
};

std::string command_prefix(runner who) {
  if (who == runner::test || ::geteuid() != 0) return "";
  return "setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search ";
}

// The program started in a scratch folder of its own, so that several runs
// can go on side by side; finish() waits for it and reads what it wrote.
// With an OpenNI2 copy, the program loads it and its drivers.
class sample_process {
 public:
  sample_process(const std::string& tq_sim, double clock_scale, const openni2_copy* openni2 = nullptr,
                 runner who = runner::test) {
    const std::string library_path =
        openni2 != nullptr ? "LD_LIBRARY_PATH=" + quoted(openni2->library_folder()) + "${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "
                           : "";
    const std::string command = "cd " + quoted(folder_.path().string()) + " && " + library_path +
                                "TQ_SIM=" + quoted(tq_sim) + " TQ_CLOCK_SCALE=" + std::to_string(clock_scale) + " " +
                                command_prefix(who) + quoted(TQ720_SAMPLE) + " 2>" + quoted(err_file().string());
    pipe_ = ::popen(command.c_str(), "r");
    if (pipe_ == nullptr) ADD_FAILURE() << "cannot start " << command;
  }
  sample_process(const sample_process&) = delete;
  sample_process& operator=(const sample_process&) = delete;
  ~sample_process() {
    if (pipe_ != nullptr) ::pclose(pipe_);
  }

  program_run finish() {
    program_run run;
    if (pipe_ == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe_)) > 0;) run.out.append(buffer, n);
    const int wait_status = ::pclose(std::exchange(pipe_, nullptr));
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    std::ostringstream err;
    err << std::ifstream(err_file()).rdbuf();
    run.err = err.str();
    std::error_code no_folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "output", no_folder)) {
      run.client_logs.insert(entry.path().filename().string());
    }
    return run;
  }

 private:
  std::filesystem::path err_file() const { return folder_ / "stderr"; }

  tq::testing::temp_folder folder_{"tq720_sample"};
  FILE* pipe_ = nullptr;
};

program_run run_sample_program(const std::string& tq_sim, double clock_scale,
                               const openni2_copy* openni2 = nullptr) {
  return sample_process(tq_sim, clock_scale, openni2).finish();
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
  expect_default_wall_run(run_sample_program("tq720a", streaming_scale));
}

TEST(sample_program, streams_the_same_through_the_vkr610_board) {
  if (!std::filesystem::exists(TQ_VKR610_DRIVER)) {
    GTEST_SKIP() << "skipped: " << TQ_VKR610_DRIVER << " is not in this build";
  }
  const auto openni2 = vkr610_openni2();
  expect_default_wall_run(run_sample_program("vkr610:tq720a", streaming_scale, &openni2));
}

// Two programs started at once through `openni2`, each streaming the
// default wall from a simulated VKR610 of its own with a client-library
// instance of its own.
void expect_two_programs_side_by_side(const openni2_copy& openni2, runner who) {
  sample_process first("vkr610:tq720a", streaming_scale, &openni2, who);
  sample_process second("vkr610:tq720a", streaming_scale, &openni2, who);
  const program_run first_run = first.finish();
  const program_run second_run = second.finish();
  expect_default_wall_run(first_run);
  expect_default_wall_run(second_run);
  EXPECT_EQ(first_run.client_logs.size(), 1u);
  EXPECT_EQ(second_run.client_logs.size(), 1u);
  EXPECT_NE(first_run.client_logs, second_run.client_logs);
}

// Each process plugs its own simulated board and takes a client-library
// instance of its own beside the other's: the one that finds the ini's
// instance held retries with the next and writes it into the driver folder
// they share.
TEST(sample_program, two_processes_stream_their_own_vkr610_boards_side_by_side) {
  if (!std::filesystem::exists(TQ_VKR610_DRIVER)) {
    GTEST_SKIP() << "skipped: " << TQ_VKR610_DRIVER << " is not in this build";
  }
  const auto openni2 = vkr610_openni2();
  expect_two_programs_side_by_side(openni2, runner::test);
  EXPECT_NE(openni2.read_driver_file("input/devpipe_api_mpsoc.ini").find("SingleDeviceInstance=1"), std::string::npos);
}

// On an install its user cannot write, the ini cannot keep the next
// instance: the second process still takes it, for itself alone, and the
// ini stays as it is.
TEST(sample_program, two_processes_stream_side_by_side_from_a_driver_folder_they_cannot_write) {
  if (!std::filesystem::exists(TQ_VKR610_DRIVER)) {
    GTEST_SKIP() << "skipped: " << TQ_VKR610_DRIVER << " is not in this build";
  }
  auto openni2 = vkr610_openni2();
  const std::string ini = openni2.read_driver_file("input/devpipe_api_mpsoc.ini");
  openni2.make_driver_folder_read_only();
  expect_two_programs_side_by_side(openni2, runner::ordinary_user);
  EXPECT_EQ(openni2.read_driver_file("input/devpipe_api_mpsoc.ini"), ini);
}

TEST(sample_program, without_a_module_ends_with_255) {
  const auto run = run_sample_program("", 0.001);
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.err.starts_with("Failed to initialize device: ")) << run.err;
  EXPECT_EQ(read_sample_output(run.out).frames.size(), 0u);
}

}  // namespace
