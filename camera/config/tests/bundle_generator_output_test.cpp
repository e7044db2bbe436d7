// The generator's output folder holds the earlier output or the new one, file
// for file, whatever moment a signal ends a run at, and when the disk fills
// up or an entry cannot be put in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tq/file_size_limit.h>
#include <tq/temp_folder.h>

#include "generated_data.h"
#include "source_paths.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;
using tree = std::map<std::string, std::vector<std::uint8_t>>;

// A run of the generator writing the output of `commit` into `out`, with
// `variable` ("NAME=value") added to its environment; its standard error
// goes through a pipe, which a file size limit does not touch.
class generator_run {
 public:
  generator_run(const fs::path& out, const std::string& commit, const std::string& variable = {}) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipe_ends[1], 2);
      if (!variable.empty()) ::putenv(const_cast<char*>(variable.c_str()));
      ::execl(TQ_BUNDLEGEN, TQ_BUNDLEGEN, "--sources", TQ_DATA_SOURCE_DIR, "--out", out.c_str(), "--epoch", "315532800",
              "--commit", commit.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_ends[1]);
    errors_ = pipe_ends[0];
  }
  ~generator_run() {
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      status();
    }
    ::close(errors_);
  }
  generator_run(const generator_run&) = delete;
  generator_run& operator=(const generator_run&) = delete;

  // True once the run has stopped itself where the test asked; false when it
  // ended first.
  bool stopped() {
    ::waitpid(pid_, &status_, WUNTRACED);
    ended_ = !WIFSTOPPED(status_);
    return !ended_;
  }
  // Sends `signal` (none: 0) to the stopped run and lets it go on.
  void resume(int signal = 0) {
    if (signal != 0) ::kill(pid_, signal);
    ::kill(pid_, SIGCONT);
  }
  // The wait status, once the run has ended.
  int status() {
    if (!ended_) {
      char buffer[4096];
      for (ssize_t got; (got = ::read(errors_, buffer, sizeof buffer)) > 0;) {
        errors_text_.append(buffer, static_cast<std::size_t>(got));
      }
      ::waitpid(pid_, &status_, 0);
      ended_ = true;
    }
    return status_;
  }
  const std::string& errors() const { return errors_text_; }

 private:
  pid_t pid_ = -1;
  int errors_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::string errors_text_;
};

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Ended as the signal ends a process, or as a tool that cleans up first and
// then ends with status 128 + the signal.
bool ended_by(int status, int signal) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == signal) || exited_with(status, 128 + signal);
}

// Empty when `have` holds the files of `want` with their bytes and no
// other; else the first path that differs.
std::string first_difference(const tree& have, const tree& want) {
  for (const auto& [path, bytes] : want) {
    if (!have.contains(path)) return path + " is missing";
    if (have.at(path) != bytes) return path + " differs";
  }
  for (const auto& entry : have) {
    if (!want.contains(entry.first)) return entry.first + " is extra";
  }
  return {};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::string stop_after_write = "TQ_BUNDLEGEN_STOP_AFTER_WRITE";
const std::string stop_after_swap = "TQ_BUNDLEGEN_STOP_AFTER_SWAP";

// Held after its n-th file written and ended there by SIGINT, SIGTERM or
// SIGHUP, a run leaves the earlier output (and shows it meanwhile); once it
// has begun to put its entries in place, it puts all of them before it
// ends. A second run meanwhile is refused. The next whole run removes what
// the ended ones left beside the folder.
TEST(BundleGeneratorOutput, RunEndedBySignalLeavesOneWholeOutput) {
  const tq::testing::temp_folder root("tq_bundlegen_signals");
  const auto out = root / "out";
  std::map<std::string, tree> outputs;
  for (const std::string commit : {"second", "first"}) {
    generator_run run(out, commit);
    ASSERT_TRUE(exited_with(run.status(), 0)) << run.errors();
    outputs[commit] = testing::tree_of(out);
  }
  const auto files = outputs.at("first").size();
  const auto entries = names_in(out).size();
  struct moment {
    std::string variable;
    std::size_t count;
    int signal;
  };
  const std::vector<moment> moments{
      {stop_after_write, 1, SIGINT},
      {stop_after_write, files / 2, SIGTERM},
      {stop_after_swap, 1, SIGHUP},
      {stop_after_swap, entries, SIGINT},
  };
  std::string earlier = "first";
  for (const auto& [variable, count, signal] : moments) {
    const std::string later = earlier == "first" ? "second" : "first";
    const bool writing = variable == stop_after_write;
    SCOPED_TRACE(variable + "=" + std::to_string(count) + ", signal " + std::to_string(signal));
    generator_run run(out, later, variable + "=" + std::to_string(count));
    ASSERT_TRUE(run.stopped()) << run.errors();
    if (writing) {
      EXPECT_EQ(first_difference(testing::tree_of(out), outputs.at(earlier)), "");
    }
    if (count == 1 && writing) {
      generator_run second(out, later);
      EXPECT_TRUE(exited_with(second.status(), 1));
      EXPECT_NE(second.errors().find("another tq_bundlegen run is writing"), std::string::npos) << second.errors();
    }
    run.resume(signal);
    EXPECT_TRUE(ended_by(run.status(), signal)) << run.status() << run.errors();
    const auto& now = writing ? earlier : later;
    EXPECT_EQ(first_difference(testing::tree_of(out), outputs.at(now)), "");
    earlier = now;
  }
  generator_run whole(out, "first");
  ASSERT_TRUE(exited_with(whole.status(), 0)) << whole.errors();
  EXPECT_EQ(names_in(root.path()), std::vector<std::string>{"out"});
}

// A run that cannot finish (the disk full at its first file or at a large
// one, an entry that cannot take its place) says why, ends with status
// 1 and leaves the earlier output, and nothing beside it.
TEST(BundleGeneratorOutput, FailedRunKeepsTheEarlierOutput) {
  const tq::testing::temp_folder root("tq_bundlegen_failures");
  const auto out = root / "out";
  {
    generator_run run(out, "earlier");
    ASSERT_TRUE(exited_with(run.status(), 0)) << run.errors();
  }
  const auto earlier = testing::tree_of(out);
  std::size_t largest = 0;
  for (const auto& entry : earlier) {
    largest = std::max(largest, entry.second.size());
  }
  const auto expect_earlier_kept = [&](generator_run& run, const std::string& reason) {
    EXPECT_TRUE(exited_with(run.status(), 1)) << run.errors();
    EXPECT_EQ(run.errors().rfind("tq_bundlegen: error: ", 0), 0u) << run.errors();
    EXPECT_NE(run.errors().find(reason), std::string::npos) << run.errors();
    EXPECT_EQ(first_difference(testing::tree_of(out), earlier), "");
    EXPECT_EQ(names_in(root.path()), std::vector<std::string>{"out"});
  };
  for (const rlim_t limit : {rlim_t{1}, rlim_t{largest / 2}}) {
    SCOPED_TRACE("files up to " + std::to_string(limit) + " bytes");
    const tq::testing::file_size_limit full(limit);
    generator_run run(out, "later");
    expect_earlier_kept(run, "File too large");
  }
  // Another process takes the last staged entry while the run puts the
  // first one in place.
  generator_run run(out, "later", stop_after_swap + "=1");
  ASSERT_TRUE(run.stopped()) << run.errors();
  const auto staging = root / ".out.tq_bundlegen-staging";
  fs::remove_all(staging / names_in(staging).back());
  run.resume();
  expect_earlier_kept(run, "No such file or directory");
}

}  // namespace
}  // namespace tessera
