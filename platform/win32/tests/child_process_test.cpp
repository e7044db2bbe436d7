/*
 * Tests starting, waiting for and killing child processes, using small shell scripts whose exit
 * status or signal shows what the child experienced.
 */
#include "tq/win32/child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using tq::win32::ChildProcess;

std::unique_ptr<ChildProcess> run_shell(const std::string& script, const std::vector<std::string>& environment = {},
                                        const std::string& folder = "/") {
  return ChildProcess::start("/bin/sh", {"sh", "-c", script}, folder, environment);
}

TEST(child_process, reports_exit_status_and_sees_its_folder_and_environment) {
  const auto folder = std::filesystem::temp_directory_path();
  // The shell reaches exit 7 just when both the folder and the variable match; a failed comparison
  // ends it with status 1 instead.
  auto child = run_shell("[ \"$PWD\" = \"" + folder.string() + "\" ] && [ \"$PROBE\" = yes ] && exit 7", {"PROBE=yes"},
                         folder.string());
  ASSERT_TRUE(child);
  tq::clock::scoped_scale fast(0.01);
  ASSERT_TRUE(child->wait_for(60s));
  EXPECT_EQ(child->end(), ChildProcess::end_state::exited);
  EXPECT_EQ(child->exit_code(), 7);
}

TEST(child_process, time_out_then_kill_reaps_the_child) {
  // exec replaces the shell with sleep, so the kill hits the sleeping process itself and leaves no
  // grandchild behind.
  auto child = run_shell("exec sleep 30");
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->wait_for(20ms));
  child->kill();
  EXPECT_EQ(child->end(), ChildProcess::end_state::killed_by_signal);
  // A zero timeout succeeds because the child has already ended.
  EXPECT_TRUE(child->wait_for(0ms));
}

TEST(child_process, a_file_that_cannot_start_gives_null_with_errno) {
  errno = 0;
  EXPECT_FALSE(ChildProcess::start("/nonexistent/program", {"program"}, "/", {}));
  EXPECT_EQ(errno, ENOENT);
}

TEST(child_process, a_signal_it_did_not_send_ends_it_without_exit_code) {
  // $$ is the shell's own process id, so the signal comes from inside the child, not from kill().
  auto child = run_shell("kill -TERM $$");
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait_for(60s));
  EXPECT_EQ(child->end(), ChildProcess::end_state::killed_by_signal);
}

}  // namespace
