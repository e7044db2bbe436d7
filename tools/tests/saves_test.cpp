// Every program that saves a whole file, tried as a careless user would: a
// disk that fills up, a writer killed half-way or ended by Ctrl-C, SIGTERM
// or SIGHUP, a second writer at the same name, a FIFO where the file should
// be. The name then holds the old file or a new one whole, never a mix, and
// no temporary file stays after a signal the program can catch; a failed
// write says so and the exit status is not 0. Links at the names that a
// program always writes are refused. A dump into standard output, a pipe or
// a FIFO holds every byte, however slow its reader; one into a standard
// stream closed at the start, or into a descriptor the caller did not open,
// is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_folder_tree.h"
#include "source_paths.h"
#include "tq/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t entry_count(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// How the file size limit of a run acts, standing in for a full disk: a
// write past it fails (SIGXFSZ ignored), or the writer is killed there.
enum class at_limit { no_limit, write_fails, writer_killed };

// A command run by the shell in `folder` as the same process (so signals
// reach the program itself: environment settings go through `env`),
// standard output into the descriptor `standard_output` or, by default,
// dropped, standard error kept (through a pipe, which the size limit does
// not touch).
class run {
 public:
  run(const std::string& command, const fs::path& folder, at_limit limit = at_limit::no_limit,
      rlim_t bytes = RLIM_INFINITY, int standard_output = -1) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipe_ends[1], 2);
      ::dup2(standard_output >= 0 ? standard_output : ::open("/dev/null", O_WRONLY), 1);
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      if (limit != at_limit::no_limit) {
        const rlimit small{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &small);
      }
      // Ignored signals stay ignored across exec: the signals that end a
      // program reach it as they reach one started from a shell.
      ::signal(SIGXFSZ, limit == at_limit::write_fails ? SIG_IGN : SIG_DFL);
      for (const int number : {SIGINT, SIGTERM, SIGHUP}) ::signal(number, SIG_DFL);
      ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_ends[1]);
    err_ = pipe_ends[0];
  }
  ~run() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  run(const run&) = delete;
  run& operator=(const run&) = delete;

  pid_t pid() const { return pid_; }
  bool exited() {
    if (!waited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) waited_ = true;
    return waited_;
  }
  // The raw wait status, once the run has ended; standard error read whole.
  int wait() {
    char buffer[4096];
    for (ssize_t got; (got = ::read(err_, buffer, sizeof buffer)) > 0;) err_text_.append(buffer, static_cast<std::size_t>(got));
    ::close(err_);
    if (!waited_) ::waitpid(pid_, &status_, 0);
    waited_ = true;
    return status_;
  }
  const std::string& err() const { return err_text_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  bool waited_ = false;
  int status_ = 0;
  std::string err_text_;
};

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A writer of a whole file: two commands that save different contents at
// `target` in the working folder, and what it says when a write fails.
struct writer {
  const char* name;
  const char* target;
  std::string big;    // a file much larger than `limit`
  std::string small;  // a different one
  rlim_t limit;
  const char* failed_write;  // a regular expression for standard error
};

void PrintTo(const writer& w, std::ostream* out) { *out << w.name; }

// The inputs the writers read, written into each test's folder.
void write_inputs(const tq::testing::temp_folder& folder) {
  std::string definitions;
  std::string source;
  for (int i = 0; i < 100000; ++i) {
    definitions += "REG" + std::to_string(i) + " 5 0034 0 8 //comment " + std::to_string(i) + "\r\n";
    source += "x = " + std::to_string(i) + " // some comment\n";
  }
  folder.write("big.def", definitions);
  folder.write("small.def", "A 1 0020 0 8 //a\r\n");
  folder.write("big.src", source);
  folder.write("small.src", "x = 1\n");
  folder.write("big.mac", "t = \"0123456789abcdef\"\ni = 0\nloop i < 16\n  t = t + t\n  i = i + 1\nendloop\n"
                          "system.file_write(0, \"target\", t)\n");
  folder.write("small.mac", "system.file_write(0, \"target\", \"small\")\n");
  folder.write("big.fw", "header 1\nrecord 0x10000 ramp 100000 0\nentry 0\nchecksum sum\n");
  folder.write("small.fw", "header 1\nrecord 0x10000 words 1 2\nentry 0\nchecksum sum\n");
}

std::vector<writer> writers() {
  const std::string info = std::string("TQ_CLOCK_SCALE=0.01 ") + quoted(TQ_INFO_PROGRAM);
  const std::string run_macro = quoted(TQ_SEXTANT_RUN_PROGRAM) + " --work-path . ";
  return {
      {"deftool", "target", quoted(TQ_DEFTOOL_PROGRAM) + " decode big.def target",
       quoted(TQ_DEFTOOL_PROGRAM) + " decode small.def target", 65536, "^target\nFile could not be written.\n$"},
      {"sextant_encode", "target", quoted(TQ_SEXTANT_ENCODE_PROGRAM) + " big.src target",
       quoted(TQ_SEXTANT_ENCODE_PROGRAM) + " small.src target", 65536,
       "^sextant_encode: writing target failed: File too large\n$"},
      {"system.file_write", "target", run_macro + "big.mac", run_macro + "small.mac", 65536,
       "File write error\\. \\( .*target\\)"},
      {"tq_lynx_fwimage", "target", quoted(TQ_LYNX_FWIMAGE_PROGRAM) + " big.fw target",
       quoted(TQ_LYNX_FWIMAGE_PROGRAM) + " small.fw target", 65536, "^tq_lynx_fwimage: cannot write target\n$"},
      {"tq720_info", "production.bin", "env TQ_SIM=tq720a " + info, "env TQ_SIM=tq590a " + info, 16,
       "tq720_info: cannot write 'production.bin': File too large\n"},
  };
}

constexpr const char* old_text = "the file saved before\n";

class saves : public ::testing::TestWithParam<writer> {
 protected:
  void SetUp() override {
    write_inputs(folder_);
    target_ = folder_ / GetParam().target;
  }
  // Each command alone: what a whole new file holds.
  void save_references() {
    for (const auto& [command, text] : {std::pair{&GetParam().big, &big_}, std::pair{&GetParam().small, &small_}}) {
      run alone(*command, folder_.path());
      ASSERT_EQ(exit_code(alone.wait()), 0) << alone.err();
      *text = file_text(target_);
    }
    ASSERT_NE(big_, small_);
  }
  tq::testing::temp_folder folder_{"tq_saves"};
  fs::path target_;
  std::string big_, small_;
};

TEST_P(saves, a_failed_write_says_so_and_keeps_the_old_file) {
  folder_.write(GetParam().target, old_text);
  const std::size_t entries = entry_count(folder_.path());
  run full(GetParam().big, folder_.path(), at_limit::write_fails, GetParam().limit);
  EXPECT_NE(exit_code(full.wait()), 0);
  EXPECT_TRUE(std::regex_search(full.err(), std::regex(GetParam().failed_write))) << full.err();
  EXPECT_EQ(file_text(target_), old_text);
  EXPECT_EQ(entry_count(folder_.path()), entries) << "a temporary file stayed";
}

TEST_P(saves, a_writer_killed_half_way_leaves_the_old_file) {
  folder_.write(GetParam().target, old_text);
  run killed(GetParam().big, folder_.path(), at_limit::writer_killed, GetParam().limit);
  const int status = killed.wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << killed.err();
  EXPECT_EQ(file_text(target_), old_text);
}

// The first writer is held while it writes; the second saves meanwhile.
TEST_P(saves, a_second_writer_meanwhile_leaves_one_file_whole) {
  save_references();
  folder_.write(GetParam().target, old_text);
  const std::size_t entries = entry_count(folder_.path());
  run first(GetParam().big, folder_.path());
  for (;;) {
    std::error_code error;
    const auto size = fs::file_size(target_, error);
    if (entry_count(folder_.path()) != entries || (!error && size != 0 && size != std::string(old_text).size())) {
      ::kill(first.pid(), SIGSTOP);
      break;
    }
    if (first.exited()) break;
  }
  run second(GetParam().small, folder_.path());
  EXPECT_EQ(exit_code(second.wait()), 0) << second.err();
  ::kill(first.pid(), SIGCONT);
  EXPECT_EQ(exit_code(first.wait()), 0) << first.err();
  const std::string now = file_text(target_);
  EXPECT_TRUE(now == big_ || now == small_) << "a mix of " << now.size() << " bytes";
  EXPECT_EQ(entry_count(folder_.path()), entries) << "a temporary file stayed";
}

// A save of `command`, run in `folder`, held by the tests' preload where
// its temporary file is whole, just before it is renamed over the target.
class held_save {
 public:
  held_save(const std::string& command, const fs::path& folder)
      : fifo_(hold_folder_ / "hold"),
        made_(::mkfifo(fifo_.c_str(), 0600) == 0),
        read_end_(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        run_("env LD_PRELOAD=" + quoted(TQ_HOLD_SAVE_PRELOAD) + " TQ_TEST_HOLD_SAVES=" + quoted(fifo_) + " " + command,
             folder) {}
  ~held_save() {
    if (read_end_ >= 0) ::close(read_end_);
  }
  held_save(const held_save&) = delete;
  held_save& operator=(const held_save&) = delete;

  // The temporary file's path as the program names it, once the save is
  // held there; empty when the program ended first.
  std::string temporary() {
    if (!made_ || read_end_ < 0) return {};
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, run_.pid(), 0));
    std::string line;
    char buffer[4096];
    while (line.find('\n') == std::string::npos) {
      pollfd waits[] = {{read_end_, POLLIN, 0}, {ended, POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0 && errno != EINTR) break;
      const ssize_t got = ::read(read_end_, buffer, sizeof buffer);
      if (got > 0) {
        line.append(buffer, static_cast<std::size_t>(got));
      } else if (waits[1].revents != 0) {
        break;
      }
    }
    ::close(ended);
    ::close(read_end_);
    read_end_ = -1;
    return line.substr(0, line.find('\n'));
  }
  // Lets the held save go on.
  void let_go() {
    const int write_end = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    if (write_end >= 0) ::close(write_end);
  }
  run& program() { return run_; }

 private:
  tq::testing::temp_folder hold_folder_{"tq_saves_hold"};
  fs::path fifo_;
  bool made_;
  int read_end_;
  run run_;
};

// A Ctrl-C, a service manager's SIGTERM or a closed terminal's SIGHUP while
// a save is under way: the program removes the save's temporary file and
// ends as the signal ends it; the file it would have replaced stays whole.
TEST_P(saves, a_save_ended_by_a_signal_leaves_the_old_file_and_no_temporary_file) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(number));
    folder_.write(GetParam().target, old_text);
    const std::size_t entries = entry_count(folder_.path());
    held_save held(GetParam().small, folder_.path());
    const fs::path temporary = folder_ / held.temporary();
    ASSERT_TRUE(fs::is_regular_file(temporary)) << temporary;
    ::kill(held.program().pid(), number);
    const int status = held.program().wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << "status " << status << held.program().err();
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(file_text(target_), old_text);
    EXPECT_EQ(entry_count(folder_.path()), entries) << "a temporary file stayed";
  }
}

// A program started with SIGHUP ignored (nohup) keeps ignoring it: the save
// goes on.
TEST(saves_ended_by_a_signal, an_ignored_hangup_leaves_the_save_going_on) {
  tq::testing::temp_folder folder{"tq_saves_nohup"};
  write_inputs(folder);
  run alone(quoted(TQ_DEFTOOL_PROGRAM) + " decode small.def alone", folder.path());
  ASSERT_EQ(exit_code(alone.wait()), 0) << alone.err();
  folder.write("target", old_text);
  held_save held("nohup " + quoted(TQ_DEFTOOL_PROGRAM) + " decode small.def target", folder.path());
  const fs::path temporary = folder / held.temporary();
  ASSERT_TRUE(fs::is_regular_file(temporary)) << temporary;
  ::kill(held.program().pid(), SIGHUP);
  held.let_go();
  EXPECT_EQ(exit_code(held.program().wait()), 0) << held.program().err();
  EXPECT_EQ(file_text(folder / "target"), file_text(folder / "alone"));
  EXPECT_FALSE(fs::exists(temporary));
}

// Opening a FIFO for writing would wait for a reader without end.
TEST_P(saves, a_fifo_at_the_name_is_refused_at_once) {
  ASSERT_EQ(::mkfifo(target_.c_str(), 0600), 0);
  run writer(GetParam().small, folder_.path());
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!writer.exited() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  if (!writer.exited()) {
    ADD_FAILURE() << "the writer waits on the FIFO";
    ::kill(writer.pid(), SIGKILL);
  }
  EXPECT_NE(exit_code(writer.wait()), 0);
  EXPECT_TRUE(fs::is_fifo(target_));
}

INSTANTIATE_TEST_SUITE_P(writers, saves, ::testing::ValuesIn(writers()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A name the user gives may be a link on purpose: the file it names is
// replaced and the link stays.
TEST(saves_at_a_link, a_link_the_user_names_is_followed_and_kept) {
  tq::testing::temp_folder folder{"tq_saves_link"};
  write_inputs(folder);
  folder.write("real.def", old_text);
  fs::create_symlink("real.def", folder / "link.def");
  for (const char* target : {"plain.def", "link.def"}) {
    run save(quoted(TQ_DEFTOOL_PROGRAM) + " decode small.def " + target, folder.path());
    EXPECT_EQ(exit_code(save.wait()), 0) << save.err();
  }
  EXPECT_TRUE(fs::is_symlink(folder / "link.def"));
  EXPECT_EQ(file_text(folder / "real.def"), file_text(folder / "plain.def"));
}

// At a name a program always writes, a link was put there by someone else:
// what it points to must not be overwritten.
TEST(saves_at_a_link, a_link_at_a_fixed_output_name_is_refused_with_a_message) {
  struct fixed_name {
    const char* name;
    std::string command;
    const char* message;
  };
  const std::string info = "env TQ_SIM=tq720a TQ_CLOCK_SCALE=0.01 " + quoted(TQ_INFO_PROGRAM);
  const fixed_name cases[] = {
      {"production.bin", info, "tq720_info: cannot write 'production.bin': it is a symbolic link, which is not followed\n"},
      {"calibration.bin", info,
       "tq720_info: cannot write 'calibration.bin': it is a symbolic link, which is not followed\n"},
      {"output/log.txt", "env TQ_SIM=vkr210 TQ_CLOCK_SCALE=0.01 " + quoted(TQ_DEVPIPE_CAPTURE_PROGRAM) + " --frames 5",
       "output/log.txt is a symbolic link, which is not followed\n"},
  };
  for (const fixed_name& c : cases) {
    tq::testing::temp_folder folder{"tq_saves_fixed"};
    const auto notes = folder.write("notes.txt", old_text);
    fs::create_directories((folder / c.name).parent_path());
    fs::create_symlink(notes, folder / c.name);
    run refused(c.command, folder.path());
    EXPECT_NE(exit_code(refused.wait()), 0) << c.name;
    EXPECT_NE(refused.err().find(c.message), std::string::npos) << c.name << ": " << refused.err();
    EXPECT_EQ(file_text(notes), old_text) << c.name;
    EXPECT_TRUE(fs::is_symlink(folder / c.name)) << c.name;
  }
}

// The dump is written as the definition is sent; on a full disk the run
// must not end as a success.
TEST(saves_of_a_dump, a_dump_that_cannot_be_written_fails_the_run) {
  tq::testing::temp_folder folder{"tq_saves_dump"};
  write_inputs(folder);
  std::string definitions;
  for (int i = 0; i < 300; ++i) definitions += "REG" + std::to_string(i) + " 5 0034 0 8 //c\r\n";
  folder.write("some.def", definitions);
  run dump(quoted(TQ_REGSEND_PROGRAM) + " --dump dump.txt some.def", folder.path(), at_limit::write_fails, 1024);
  EXPECT_EQ(exit_code(dump.wait()), 1);
  EXPECT_NE(dump.err().find("regsend: could not write the dump file dump.txt\n"), std::string::npos) << dump.err();
}

// A dump opened under the name of a file a tool reads in that run (the file
// it sends or runs, the settings, an include found while the macro is read,
// however the name reaches it) would empty that file, before it is read or
// after: it is refused as a usage error and every input is kept.
TEST(saves_of_a_dump, a_dump_named_as_the_input_is_refused_and_the_input_kept) {
  tq::testing::temp_folder folder{"tq_saves_dump_input"};
  const std::string definition = "A 1 0020 0 8 //a\r\n";
  const std::string settings = "[Settings]\r\n";
  const std::string include = "x = 1\n";
  folder.write("same.def", definition);
  folder.write("set.ini", settings);
  folder.write("inc.mac", include);
  folder.write("main.mac", "#include \"inc.mac\"\ny = x\n");
  folder.write("nested.mac", "#include \"deeper/middle.mac\"\n");
  folder.write("deeper/middle.mac", "#include \"..\\inc.mac\"\n");
  fs::create_symlink("same.def", folder / "link.def");
  fs::create_hard_link(folder / "inc.mac", folder / "hard.mac");
  const std::string regsend = quoted(TQ_REGSEND_PROGRAM);
  const std::string macro = "env TQ_SIM=vkr210 " + quoted(TQ_VKRMACRO_PROGRAM);
  struct dump_case {
    std::string command;
    const char* kept;
    const std::string& text;
  };
  const dump_case cases[] = {
      {regsend + " --dump same.def same.def", "same.def", definition},
      {regsend + " --dump link.def same.def", "same.def", definition},
      {macro + " --dump ./same.def same.def", "same.def", definition},
      {regsend + " --settings set.ini --dump set.ini same.def", "set.ini", settings},
      {regsend + " --dump ./set.ini --settings set.ini same.def", "set.ini", settings},
      {macro + " --dump inc.mac main.mac", "inc.mac", include},
      {macro + " --icf --dump deeper/../inc.mac main.mac", "inc.mac", include},
      {macro + " --dump hard.mac nested.mac", "inc.mac", include},
  };
  for (const dump_case& c : cases) {
    run refused(c.command, folder.path());
    EXPECT_EQ(exit_code(refused.wait()), 2) << c.command;
    EXPECT_NE(refused.err().find(": the dump file "), std::string::npos) << c.command << ": " << refused.err();
    EXPECT_NE(refused.err().find(" is the "), std::string::npos) << c.command << ": " << refused.err();
    EXPECT_EQ(file_text(folder / c.kept), c.text) << c.command;
  }
}

// The driver folder's files that binding and opening the board read come
// before the dump is opened: a dump under their names emptied them and the
// run answered success.
TEST(saves_of_a_dump, a_dump_named_as_a_file_of_the_driver_folder_is_refused_and_the_file_kept) {
  tq::testing::temp_folder folder{"tq_saves_dump_driver_input"};
  folder.write("main.mac", "y = 1\n");
  const vkr_test::DriverFolderTree tree;
  tree.UseHiAddress("four_channels.ism");
  const std::string macro =
      "env TQ_SIM=vkr210 " + quoted(TQ_VKRMACRO_PROGRAM) + " --driver-folder " + quoted(tree.DriverFolder());
  for (const char* name : {"VKR210.ini", "input/devpipe_api.ini", "../../icfs/VKR210/Common/HiAddress.ism"}) {
    const std::string text = tree.Read(name);
    ASSERT_FALSE(text.empty()) << name;
    const std::string command = macro + " --dump " + quoted(tree.DriverFolder() + "/" + name) + " main.mac";
    run refused(command, folder.path());
    EXPECT_EQ(exit_code(refused.wait()), 2) << command;
    EXPECT_NE(refused.err().find(" is the "), std::string::npos) << command << ": " << refused.err();
    EXPECT_EQ(tree.Read(name), text) << command;
  }
}

// The open file that descriptor `fd` of a process ("self" or a pid) is, as
// /proc names it: "pipe:[inode]" or a path.
std::string open_file(const std::string& process, int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/" + process + "/fd/" + std::to_string(fd), error).string();
}

// Whether a thread of `pid` waits in a write into `file` (as open_file names
// it): nobody reads the other end and the writer has filled it.
bool waits_writing_into(pid_t pid, const std::string& file) {
  const std::string process = std::to_string(pid);
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + process + "/task", error)) {
    // "<call number> <first argument> ...", or "running".
    std::istringstream call(file_text(task.path() / "syscall"));
    long number = -1;
    std::string descriptor;
    if (call >> number >> descriptor && number == SYS_write &&
        open_file(process, static_cast<int>(std::stol(descriptor, nullptr, 16))) == file) {
      return true;
    }
  }
  return false;
}

// What `writer` writes into the pipe or FIFO whose reading end is
// `read_end`, read as by a reader slower than the writer: not a byte before
// the writer has filled it and waits there, or has ended.
std::string read_when_full(run& writer, int read_end) {
  const std::string file = open_file("self", read_end);
  while (!writer.exited() && !waits_writing_into(writer.pid(), file)) std::this_thread::yield();
  std::string bytes;
  char buffer[65536];
  for (ssize_t got; (got = ::read(read_end, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

// The tools that write a dump while they run, each with an input whose dump
// fills a pipe (64 KiB) twice over or more: `before` + " --dump <file> " + `after`.
class dump_destinations : public ::testing::Test {
 protected:
  struct dumping_tool {
    std::string before;
    std::string after;
    std::string command(const std::string& dump) const { return before + " --dump " + dump + " " + after; }
  };

  void SetUp() override {
    std::string definitions;
    for (int i = 0; i < 4000; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "R%d %d %04X 0 8 //r\r\n", i, i % 200, 0x1000 + i);
      definitions += line;
    }
    folder_.write("registers.def", definitions);
    folder_.write("waits.mac", "i = 0\nloop i < 20000\n  wait_ms(0)\n  i = i + 1\nendloop\n");
    tools_ = {{quoted(TQ_REGSEND_PROGRAM), "registers.def"},
              {"env TQ_SIM=vkr210 " + quoted(TQ_VKRMACRO_PROGRAM) + " --driver-folder " + quoted(tree_.DriverFolder()),
               "waits.mac"}};
  }

  // The dump and the standard output of `tool` run with a dump file of its
  // own.
  std::pair<std::string, std::string> dump_and_output(const dumping_tool& tool) {
    run alone(tool.command("alone.dump") + " > alone.out", folder_.path());
    EXPECT_EQ(exit_code(alone.wait()), 0) << alone.err();
    return {file_text(folder_ / "alone.dump"), file_text(folder_ / "alone.out")};
  }

  tq::testing::temp_folder folder_{"tq_saves_dump_destinations"};
  const vkr_test::DriverFolderTree tree_;
  std::vector<dumping_tool> tools_;
};

// A dump to standard output, redirected to a file (emptied or appended to)
// or into a pipe that is read only once the tool has filled it, holds the
// whole dump and then the tool's own output: the tool's output overwrote
// the dump in a file, and the full pipe failed the dump.
TEST_F(dump_destinations, a_dump_to_standard_output_holds_the_dump_and_then_the_output) {
  for (const dumping_tool& tool : tools_) {
    const auto [dump, output] = dump_and_output(tool);
    ASSERT_GT(dump.size(), std::size_t{2} << 16) << tool.before;
    for (const auto& [redirect, before] : {std::pair{" > out.txt", ""}, std::pair{" >> out.txt", old_text}}) {
      folder_.write("out.txt", before);
      run into_file(tool.command("/dev/stdout") + redirect, folder_.path());
      EXPECT_EQ(exit_code(into_file.wait()), 0) << tool.before << redirect << ": " << into_file.err();
      EXPECT_TRUE(file_text(folder_ / "out.txt") == before + dump + output) << tool.before << redirect;
    }
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    run into_pipe(tool.command("/dev/stdout"), folder_.path(), at_limit::no_limit, RLIM_INFINITY, pipe_ends[1]);
    ::close(pipe_ends[1]);
    const std::string piped = read_when_full(into_pipe, pipe_ends[0]);
    ::close(pipe_ends[0]);
    EXPECT_EQ(exit_code(into_pipe.wait()), 0) << tool.before << " | slow reader: " << into_pipe.err();
    EXPECT_TRUE(piped == dump + output) << tool.before << " | slow reader: " << piped.size() << " bytes";
  }
}

// A dump named as a FIFO whose reader is slower than the tool: the tool
// waits for it (a FIFO without a reader is refused at once, as before).
TEST_F(dump_destinations, a_dump_into_a_fifo_read_slowly_holds_every_byte) {
  for (const dumping_tool& tool : tools_) {
    const std::string dump = dump_and_output(tool).first;
    const fs::path fifo = folder_ / "dump.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int read_end = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(read_end, 0);
    ASSERT_EQ(::fcntl(read_end, F_SETFL, 0), 0);
    run writer(tool.command("dump.fifo"), folder_.path());
    const std::string read = read_when_full(writer, read_end);
    ::close(read_end);
    fs::remove(fifo);
    EXPECT_EQ(exit_code(writer.wait()), 0) << tool.before << ": " << writer.err();
    EXPECT_TRUE(read == dump) << tool.before << ": " << read.size() << " of " << dump.size() << " bytes";
  }
}

// A dump that cannot be made says why, after the tool's own words.
TEST(saves_of_a_dump, a_dump_that_cannot_be_opened_names_the_reason) {
  tq::testing::temp_folder folder{"tq_saves_dump_reason"};
  folder.write("some.def", "A 1 0020 0 8 //a\r\n");
  folder.write("some.mac", "y = 1\n");
  const vkr_test::DriverFolderTree tree;
  const std::pair<std::string, std::string> cases[] = {
      {quoted(TQ_REGSEND_PROGRAM) + " --dump missing/dump.txt some.def",
       "regsend: cannot create the dump file missing/dump.txt: No such file or directory\n"},
      {"env TQ_SIM=vkr210 " + quoted(TQ_VKRMACRO_PROGRAM) + " --driver-folder " + quoted(tree.DriverFolder()) +
           " --dump missing/dump.txt some.mac",
       "vkrmacro: could not open the dump file missing/dump.txt: No such file or directory\n"},
  };
  for (const auto& [command, message] : cases) {
    run refused(command, folder.path());
    EXPECT_EQ(exit_code(refused.wait()), 1) << command;
    EXPECT_NE(refused.err().find(message), std::string::npos) << command << ": " << refused.err();
  }
}

// The files that hold the named objects of the IPC scope `scope` (the USB
// client library's lock files among them).
std::vector<fs::path> named_object_files(const std::string& scope) {
  std::vector<fs::path> files;
  for (const char* folder : {"/dev/shm", "/tmp"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().filename().string().find(scope + "%%") != std::string::npos) files.push_back(entry.path());
    }
  }
  return files;
}

// The runs of vkrmacro (a macro of waits, whose dump is "#WAIT" lines) and
// regsend whose dump is refused, in a folder of their own; vkrmacro's named
// objects in an IPC scope of their own.
class refused_dumps {
 public:
  explicit refused_dumps(const std::string& name) : folder_{"tq_saves_dump_" + name} {
    folder_.write("waits.mac", "i = 0\nloop i < 20\n  wait_ms(0)\n  i = i + 1\nendloop\n");
    folder_.write("some.def", "A 1 0020 0 8 //a\r\n");
    const char* const outer_scope = std::getenv("TQ_IPC_SCOPE");
    scope_ = std::string(outer_scope != nullptr ? outer_scope : "tool_saves_tests") + "." + name;
  }

  const fs::path& folder() const { return folder_.path(); }
  std::string macro() const {
    return "env TQ_SIM=vkr210 TQ_IPC_SCOPE=" + scope_ + " " + quoted(TQ_VKRMACRO_PROGRAM) + " --driver-folder " +
           quoted(tree_.DriverFolder());
  }
  static std::string regsend() { return quoted(TQ_REGSEND_PROGRAM); }

  // The client library's lock files that `command` left, each checked empty
  // (it held no byte of a dump) and removed for the next run; how many.
  std::size_t remove_lock_files(const std::string& command) const {
    const std::vector<fs::path> opened = named_object_files(scope_);
    for (const fs::path& file : opened) {
      EXPECT_EQ(fs::file_size(file), 0u) << command << ": " << file;
      fs::remove(file);
    }
    return opened.size();
  }

 private:
  tq::testing::temp_folder folder_;
  const vkr_test::DriverFolderTree tree_;
  std::string scope_;
};

// A standard stream closed when vkrmacro started: the client library's lock
// file took its descriptor, and the dump named by the stream went into that
// file while the run answered success. The dump is refused with the reason
// (which a closed standard error cannot show), and no file the run opened
// holds a byte of it. regsend takes no lock; the descriptor is held with
// /dev/null, where a dump named by it was lost as well.
TEST(saves_of_a_dump, a_dump_into_a_standard_stream_closed_at_the_start_is_refused) {
  const refused_dumps runs("closed");
  const std::string macro = runs.macro();
  const std::string regsend = runs.regsend();
  struct closed_case {
    std::string command;
    const char* message;
    bool locks;  // the run takes the client library's lock files
  };
  const closed_case cases[] = {
      {macro + " --dump /dev/stdout waits.mac >&-",
       "^vkrmacro: could not open the dump file /dev/stdout: Bad file descriptor\n$", true},
      {macro + " --dump /dev/stderr waits.mac 2>&-", "^$", true},
      {macro + " --dump /proc/thread-self/fd/2 waits.mac 2>&-", "^$", true},
      {regsend + " --dump /proc/thread-self/fd/1 some.def >&-",
       "^regsend: cannot create the dump file /proc/thread-self/fd/1: Bad file descriptor\n$", false},
      {regsend + " --dump /proc/thread-self/fd/2 some.def 2>&-", "^$", false},
  };
  for (const closed_case& c : cases) {
    run refused(c.command, runs.folder());
    EXPECT_EQ(exit_code(refused.wait()), 1) << c.command;
    EXPECT_TRUE(std::regex_search(refused.err(), std::regex(c.message))) << c.command << ": " << refused.err();
    EXPECT_EQ(runs.remove_lock_files(c.command) == 0, !c.locks) << c.command << ": the client library's lock files";
  }
}

// A descriptor from 3 up closed when the tool started: the files vkrmacro
// opens for itself (the client library's lock files, its log) take the
// lowest free numbers before the dump is opened, and a dump named by one
// went into that file while the run answered success. A name of a
// descriptor the caller did not hand over is refused as a closed standard
// stream is, under each name of the process's descriptor folder, and no
// file the run opened holds a byte of it; one the caller opened takes the
// dump.
TEST(saves_of_a_dump, a_dump_into_a_descriptor_the_caller_did_not_open_is_refused) {
  const refused_dumps runs("not_handed");
  struct dumping_tool {
    std::string command;  // up to the dump's name
    std::string input;
    std::string refusal;  // the message before the dump's name
  };
  const dumping_tool tools[] = {
      {runs.macro() + " --dump", "waits.mac", "vkrmacro: could not open the dump file"},
      {runs.regsend() + " --dump", "some.def", "regsend: cannot create the dump file"},
  };
  // $$ is the tool's process: the shell runs it with exec.
  const char* const descriptor_folders[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/", "/proc/$$/fd/"};
  const auto no_run_file_holds_a_dump = [&](const std::string& command) {
    runs.remove_lock_files(command);
    EXPECT_EQ(file_text(runs.folder() / "output" / "log.txt").find("#WAIT"), std::string::npos) << command;
  };
  for (const dumping_tool& tool : tools) {
    for (const char* descriptors : descriptor_folders) {
      for (const int fd : {3, 4, 5}) {
        const std::string name = descriptors + std::to_string(fd);
        const std::string command = tool.command + " " + name + " " + tool.input + " " + std::to_string(fd) + ">&-";
        run refused(command, runs.folder());
        EXPECT_EQ(exit_code(refused.wait()), 1) << command;
        const std::regex message("^" + tool.refusal + " /[^\\n]*/fd/" + std::to_string(fd) +
                                 ": Bad file descriptor\\n$");
        EXPECT_TRUE(std::regex_search(refused.err(), message)) << command << ": " << refused.err();
        no_run_file_holds_a_dump(command);
      }
    }
    const std::string command = tool.command + " /proc/self/fd/3 " + tool.input + " 3>handed.dump";
    run handed(command, runs.folder());
    EXPECT_EQ(exit_code(handed.wait()), 0) << command << ": " << handed.err();
    EXPECT_FALSE(file_text(runs.folder() / "handed.dump").empty()) << command;
    no_run_file_holds_a_dump(command);
  }
}

}  // namespace
