// The installed program as a user runs it: simulated modules named by
// TQ_SIM, a working folder of its own, arguments it ignores.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "golden_report.h"
#include "info_fixture.h"
#include "openni2_copy.h"
#include "source_paths.h"
#include "tq/temp_folder.h"

namespace tessera::testing {
namespace {

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct program_run {
  int status;
  std::string out, err;
};

// With an OpenNI2 copy, the program loads it and its driver.
program_run run_program(const std::string& tq_sim, const std::filesystem::path& folder,
                        const tools_testing::openni2_copy* openni2 = nullptr) {
  const tq::testing::temp_folder captured{"tq720_info_output"};
  const std::string library_path =
      openni2 != nullptr ? "LD_LIBRARY_PATH='" + openni2->library_folder() + "' " : std::string();
  const std::string command = "cd '" + folder.string() + "' && " + library_path + "TQ_SIM='" + tq_sim +
                              "' TQ_CLOCK_SCALE=0.01 '" + TQ_INFO_PROGRAM + "' --ignored argument >'" + (captured / "out").string() + "' 2>'" +
                              (captured / "err").string() + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, file_text(captured / "out"), file_text(captured / "err")};
}

class program_run_test : public ::testing::Test {
 protected:
  tq::testing::temp_folder folder_{"tq720_info_program"};
};

TEST_F(program_run_test, two_simulated_modules_give_their_blocks_and_status_0) {
  const auto run = run_program("tq720a,tq590a@tq590a_no_calibration", folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The no-calibration module's record is the bundle's fallback, which the
  // in-process test checks byte for byte; here it is what the file holds.
  const auto written = file_text(folder_ / "calibration.bin");
  ASSERT_EQ(written.size(), 33u);
  EXPECT_EQ(tool_lines(run.out),
            expected_block("sim-module://tq720a/1", "tq720a_single", tq720a_modes,
                           image_record("tq720a_single", "production"), image_record("tq720a_single", "calibration")) +
                expected_block("sim-module://tq590a/2", "tq590a_no_calibration", {},
                               image_record("tq590a_no_calibration", "production"),
                               bytes(written.begin(), written.end())));
}

TEST_F(program_run_test, no_module_prints_nothing_and_exits_0) {
  const auto run = run_program("", folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(tool_lines(run.out), "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_F(program_run_test, a_file_that_cannot_be_written_gives_status_1) {
  std::filesystem::create_directory(folder_ / "production.bin");
  const auto run = run_program("tq720a", folder_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tq720_info: cannot write 'production.bin': Is a directory\n");
  EXPECT_EQ(run.out.find("written to 'production.bin'"), std::string::npos);
  EXPECT_NE(run.out.find("binary calibration data written to 'calibration.bin'"), std::string::npos);
}

// The module is there but its board's driver cannot open it: it is not
// listed, and the library's line says why (the status stays 0).
TEST_F(program_run_test, a_module_whose_driver_refuses_the_open_is_left_out_with_the_reason) {
  if (!std::filesystem::exists(TQ_VKR610_DRIVER)) {
    GTEST_SKIP() << "skipped: " << TQ_VKR610_DRIVER << " is not in this build";
  }
  const tools_testing::openni2_copy openni2(TQ_OPENNI2_LIBRARY,
                                            {TQ_VKR610_DRIVER, TQ_VKR610_SHIPPED_FOLDER, TQ_VKR610_CLIENT_LIBRARY});
  // Where the board's client library makes its log folder.
  std::ofstream(folder_ / "output") << "not a folder";
  const auto run = run_program("vkr610:tq720a", folder_.path(), &openni2);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("Device info:"), std::string::npos);
  const std::string reason =
      "the log folder " + (folder_ / "output").string() + " exists but is not a folder";
  const auto refused = run.out.find("Failed to open control interface at: ");
  ASSERT_NE(refused, std::string::npos) << run.out;
  const auto line_end = run.out.find('\n', refused);
  EXPECT_NE(run.out.substr(refused, line_end - refused).find(reason), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tessera::testing
