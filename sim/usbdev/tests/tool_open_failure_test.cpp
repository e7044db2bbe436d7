#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "openni_child.h"
#include "sim/vkr_board.h"
#include "tq/temp_folder.h"
#include "tq/usb/fileapi.h"
#include "usbdev_fixture.h"

extern char** environ;

// The console tools of the VKR boards say why a board did not open: the USB
// layer's one line, as the drivers put it into OpenNI2's extended error.
namespace sim {
namespace {

using testing::testbed;

struct tool_case {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
};

// Runs the program in `folder` with its output into a file there, as a user who
// may not override file permissions when `as_user`; what it printed.
std::string run_tool(const tool_case& tool, const std::string& folder, bool as_user) {
  const std::string errors = folder + "/stderr.txt";
  std::vector<std::string> words{tool.program};
  words.insert(words.end(), tool.arguments.begin(), tool.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Kept open in the tool, so this process goes on hearing the board leave.
  const std::vector<int> uevents = testbed().uevent_descriptors();
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls between fork and exec: umockdev's wrappers of the
    // file calls take locks that another thread may have held at the fork.
    for (const int fd : uevents) ::syscall(SYS_fcntl, fd, F_SETFD, 0);
    // The bounding set outlives the exec, unlike the effective set.
    if (as_user) {
      ::syscall(SYS_prctl, PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
      ::syscall(SYS_prctl, PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }
    const long out = ::syscall(SYS_openat, AT_FDCWD, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::syscall(SYS_chdir, folder.c_str()) != 0) ::syscall(SYS_exit_group, 126);
    ::syscall(SYS_dup3, out, STDOUT_FILENO, 0);
    ::syscall(SYS_dup3, out, STDERR_FILENO, 0);
    ::syscall(SYS_execve, tool.program, argv.data(), environ);
    ::syscall(SYS_exit_group, 127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ostringstream said;
  said << std::ifstream(errors).rdbuf();
  return said.str();
}

const tool_case tools[] = {
    {"vkrmacro", TQ_VKRMACRO, {"wait.txt"}},
    {"devpipe_capture", TQ_DEVPIPE_CAPTURE, {"--frames", "1"}},
};

// One board for every case.
TEST(usbdev_tool_open_failure, each_tool_prints_why_the_board_did_not_open) {
  vkr_board_options options;
  options.serial = "TOOLS";
  auto board = std::make_shared<vkr_board>(vkr210_config, options);
  const usb_location at{6, 1, 11};
  const std::string node = testbed().plug(board, at);
  const std::string path = testing::wait_for_interface(testing::class_of(*board), at);
  tq::testing::temp_folder work("tool work");
  std::ofstream(work.path() / "wait.txt") << "wait 1\r\n";

  using namespace tq::win32;
  const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (const auto& tool : tools) {
    const std::string said = run_tool(tool, work.path().string(), false);
    EXPECT_NE(said.find(testing::busy_text), std::string::npos) << tool.name << ": " << said;
  }
  CloseHandle(held);

  testbed().deny_access(node);
  for (const auto& tool : tools) {
    const std::string said = run_tool(tool, work.path().string(), true);
    EXPECT_NE(said.find(testing::permission_text), std::string::npos) << tool.name << ": " << said;
  }
  testing::unplug_and_wait(node, at);
}

}  // namespace
}  // namespace sim
