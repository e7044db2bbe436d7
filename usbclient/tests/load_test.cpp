// Load, settings, the log and the one-process-per-instance rule, in both
// builds.
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "library_fixture.h"
#include "source_paths.h"
#include "tq/child_environment.h"
#include "tq/win32/child_process.h"

namespace devpipe_api_test {
namespace {

using loading = ::testing::TestWithParam<library_build>;

// The section name comes from the build, so one test body serves both builds. The keys must bring
// their own line ends: "DeviceCount=2\r\n" becomes the section line followed by exactly that line.
std::string ini_of(const library_build& build, const std::string& keys) {
  return "[" + std::string(build.ini_section) + "]\r\n" + keys;
}

// With no ini the table has four entries, 0 to 3. Index 4 is the first one outside it and gives
// 87, while index 3 is a valid entry with no board behind it and gives 1167. The relative output
// path works because the staged folder is the working directory while `library` lives.
TEST_P(loading, without_an_ini_uses_four_entries_and_output_log_txt) {
  staged_library library(GetParam());
  ASSERT_TRUE(library.loaded()) << library.error();
  char path[16];
  EXPECT_EQ(library.calls().get_device_path(4, path, sizeof path), 87u);
  EXPECT_EQ(library.calls().get_device_path(3, path, sizeof path), 1167u);
  EXPECT_TRUE(std::filesystem::is_regular_file("output/log.txt"));
}

TEST_P(loading, reads_the_ini_beside_the_link_it_was_loaded_through) {
  // Staged but not loaded, so that the only load goes through the link below. The two ini files
  // differ in their count to show which one was read: with 2 entries index 5 would give 87, with 6
  // it gives 1167.
  staged_library library(GetParam(), ini_of(GetParam(), "DeviceCount=2\r\n"), false);
  const auto links = library.folder() / "drivers input";
  std::filesystem::create_directory(links);
  std::filesystem::create_symlink(library.library_path(), links / library.library_path().filename());
  std::ofstream(links / GetParam().ini_file, std::ios::binary) << ini_of(GetParam(), "DeviceCount=6\r\n");
  std::string error;
  // Loaded directly, since staged_library would use its own path and not the link. Being declared
  // after `library`, the module is destroyed before the staged folder.
  auto module = tq::win32::Module::load((links / library.library_path().filename()).string(), &error);
  ASSERT_TRUE(module) << error;
  auto path = reinterpret_cast<decltype(&mdevpipe_get_device_path)>(module->symbol("mdevpipe_get_device_path"));
  char text[16];
  EXPECT_EQ(path(5, text, sizeof text), 1167u);
  EXPECT_EQ(path(6, text, sizeof text), 87u);
}

struct settings_case {
  const char* keys;
  std::uint32_t first_bad_index;
  const char* log_file;
};

// Each case names the first index outside the table, and the loop checks both sides of that edge.
// A count of 200 is cut to 127, so index 127 gives 87 and 126 still gives 1167. The third case has
// a lower-case key with spaces around the equals sign, and an instance that moves the log to
// log2.txt.
TEST_P(loading, reads_its_keys_with_windows_semantics) {
  const settings_case cases[] = {
      {"DeviceCount=2\r\n", 2, "log.txt"},
      {"DeviceCount=200\r\n", 127, "log.txt"},
      {"devicecount = 3\r\nSingleDeviceInstance=2\r\n", 3, "log2.txt"},
  };
  for (const auto& c : cases) {
    // A new library for each case gives it a new folder and working directory, so a log file found
    // under output was written by this case.
    staged_library library(GetParam(), ini_of(GetParam(), c.keys));
    ASSERT_TRUE(library.loaded()) << library.error();
    char path[16];
    EXPECT_EQ(library.calls().get_device_path(c.first_bad_index, path, sizeof path), 87u) << c.keys;
    EXPECT_EQ(library.calls().get_device_path(c.first_bad_index - 1, path, sizeof path), 1167u) << c.keys;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path("output") / c.log_file)) << c.keys;
  }
}

// Instance 5 lies outside a table of two entries, yet the load succeeds and the log is still named
// after 5. The export returns a size and not an error code, so its answer for a bad index is 0.
TEST_P(loading, a_single_device_instance_beyond_the_table_answers_as_a_bad_index) {
  staged_library library(GetParam(), ini_of(GetParam(), "DeviceCount=2\r\nSingleDeviceInstance=5\r\n"));
  ASSERT_TRUE(library.loaded()) << library.error();
  EXPECT_EQ(library.calls().single_get_frame_buffer_size(), 0u);
  EXPECT_TRUE(std::filesystem::is_regular_file("output/log5.txt"));
}

TEST_P(loading, clamps_a_device_count_above_127_with_a_line) {
  staged_library library(GetParam(), ini_of(GetParam(), "DeviceCount=200\r\n"));
  ASSERT_TRUE(library.loaded()) << library.error();
  // The effect of the clamp is checked at indexes 126 and 127 by the settings cases; here the log
  // must show both the value read and the value used.
  EXPECT_NE(library.log_text().find("\"DeviceCount\"(=200) exceeds 127, uses 127"), std::string::npos);
}

// The instance names the log file: one outside the table's 0..126 is
// clamped into it with a line, never taken as 4294967295.
TEST_P(loading, clamps_a_single_device_instance_outside_the_table_with_a_line) {
  struct clamp_case {
    const char* value;
    const char* log_file;
    const char* line;
  };
  // The limits are those of the largest table, not of the configured count: with the default four
  // entries 500 still becomes 126, which names log126.txt. Instance 0 has no number in its file
  // name, so -1 ends up in log.txt.
  const clamp_case cases[] = {
      {"-1", "log.txt", "\"SingleDeviceInstance\"(=-1) is out of 0..126, uses 0"},
      {"500", "log126.txt", "\"SingleDeviceInstance\"(=500) is out of 0..126, uses 126"},
  };
  for (const clamp_case& c : cases) {
    staged_library library(GetParam(), ini_of(GetParam(), std::string("SingleDeviceInstance=") + c.value + "\r\n"));
    ASSERT_TRUE(library.loaded()) << library.error();
    EXPECT_NE(library.log_text(c.log_file).find(c.line), std::string::npos) << c.value;
  }
}

TEST_P(loading, reads_a_lower_case_section) {
  std::string ini = "[" + std::string(GetParam().ini_section) + "]\r\nDeviceCount=1\r\n";
  // This lowers the key as well as the section. The cast to unsigned char is needed because
  // tolower is undefined for negative char values.
  for (auto& c : ini) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  staged_library library(GetParam(), ini);
  ASSERT_TRUE(library.loaded()) << library.error();
  char path[16];
  // Index 1 gives 87 only if the count of 1 was read; the default of four entries would give 1167.
  EXPECT_EQ(library.calls().get_device_path(1, path, sizeof path), 87u);
}

TEST_P(loading, writes_lines_of_the_log_shape_and_honours_the_mask) {
  staged_library library(GetParam());
  ASSERT_TRUE(library.loaded()) << library.error();
  const auto& dp = library.calls();
  dp.log_msg("first information");
  dp.log_msg(std::string(400, 'x').c_str());
  // From here only errors pass the mask, so the next information line must leave no trace in the
  // file.
  dp.set_log_mask(DEVPIPE_LOG_ERROR);
  dp.log_msg("dropped information");
  char path[8];
  // A size of 0 is a parameter error. The call is made for the line it logs, which shows that
  // errors still get through the narrowed mask.
  EXPECT_EQ(dp.get_device_path(0, path, 0), 87u);
  dp.set_log_mask(0xFFFFFFFBu);
  const std::string text = library.log_text();
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  std::istringstream lines(text);
  std::vector<std::string> messages;
  // Lines end in CR LF and getline removes only the LF, so the pattern has to match the CR itself.
  // It stands outside the group, which keeps it out of the collected message.
  const std::regex shape(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} PR\d+ TH\d+: (.*)\r)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    messages.push_back(match[1]);
  }
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "first information");
  // The message had 400 characters: the log keeps the first 300 and drops the rest.
  EXPECT_EQ(messages[1], std::string(300, 'x'));
  EXPECT_EQ(messages[2], "[ERR]  mdevpipe_get_device_path(): parameter error");
}

class one_process_per_instance : public loading {
 protected:
  // The child runs in the current working directory, so what it writes under output, and its
  // "held" file, can be checked from here by relative path.
  std::unique_ptr<tq::win32::ChildProcess> child(const staged_library& library, const char* mode) {
    return tq::win32::ChildProcess::start(TQ_DEVPIPE_LOAD_CHILD,
                                          {"devpipe_load_child", library.library_path().string(), mode},
                                          std::filesystem::current_path().string(),
                                          tq::testing::child_environment({"TQ_SIM="}));
  }
  // The child's exit code.
  int child_loads(const staged_library& library) {
    // This is EXPECT because ASSERT needs a function returning void. A child that could not be
    // started gives -1, which matches neither the 0 of a successful load nor the 1 of a refusal.
    auto process = child(library, "once");
    EXPECT_TRUE(process && process->wait_for(std::chrono::hours(1)));
    return process ? process->exit_code() : -1;
  }
};

// The same child is run twice from the same staged copy. The only change between the runs is the
// unload here, so the instance is held by the loaded library and not for the life of this process.
TEST_P(one_process_per_instance, refuses_a_second_process_until_the_holder_unloads) {
  staged_library library(GetParam());
  ASSERT_TRUE(library.loaded()) << library.error();
  EXPECT_EQ(child_loads(library), 1);
  library.unload();
  EXPECT_EQ(child_loads(library), 0);
}

TEST_P(one_process_per_instance, another_instance_loads_beside_it) {
  staged_library library(GetParam());
  ASSERT_TRUE(library.loaded()) << library.error();
  // Staged only, so the child is the one to load it. Its construction also moves the working
  // directory to its own folder, which is where the child writes log1.txt.
  staged_library other(GetParam(), ini_of(GetParam(), "SingleDeviceInstance=1\r\n"), false);
  EXPECT_EQ(child_loads(other), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file("output/log1.txt"));
}

TEST_P(one_process_per_instance, a_killed_holder_releases_the_instance) {
  // Not loaded here, because the child has to be the first holder.
  staged_library library(GetParam(), {}, false);
  auto holder = child(library, "hold");
  ASSERT_TRUE(holder);
  // A holder refused by another process ends without writing "held".
  while (!std::filesystem::exists("held")) {
    // The short wait paces the polling and also notices a child that ended early, which would
    // otherwise leave this loop running for ever.
    ASSERT_FALSE(holder->wait_for(std::chrono::milliseconds(1))) << "the holder ended with " << holder->exit_code();
  }
  EXPECT_FALSE(library.load());
  // A test calling on regardless ends with the loader's answer, not at address 0.
  EXPECT_THROW(library.calls(), std::runtime_error);
  holder->kill();
  // The killed child had no chance to unload, so the instance must come free through the end of
  // the process alone. The same object can load after its earlier refusal.
  EXPECT_TRUE(library.load()) << library.error();
}

// The capture tool, refused the instance this test holds, passes the
// library's reason on once and says where another instance is chosen.
TEST_P(one_process_per_instance, devpipe_capture_names_the_held_instance_once) {
  staged_library library(GetParam());
  ASSERT_TRUE(library.loaded()) << library.error();
  // With exec the tool takes the place of the shell, so the exit code read below is the tool's
  // own. The redirection may stand before the --mpsoc added next, as the shell accepts it anywhere
  // among the arguments.
  std::string command = std::string("exec '") + TQ_DEVPIPE_CAPTURE + "' --frames 1 2>capture.err";
  if (GetParam().mpsoc) command += " --mpsoc";
  auto capture =
      tq::win32::ChildProcess::start("/bin/sh", {"sh", "-c", command}, std::filesystem::current_path().string(),
                                     tq::testing::child_environment({"TQ_SIM="}));
  ASSERT_TRUE(capture && capture->wait_for(std::chrono::hours(1)));
  EXPECT_EQ(capture->exit_code(), 1);
  // The tool loads the built library, not the staged copy, and is still refused: the instance is
  // shared between copies at different paths. The message therefore names the built path and its
  // folder.
  const std::string built = GetParam().path;
  const std::string folder = std::filesystem::path(built).parent_path().string();
  std::ostringstream said;
  said << std::ifstream("capture.err").rdbuf();
  // The whole text is compared, so a reason printed twice would fail here.
  EXPECT_EQ(said.str(), "devpipe_capture: module refused to attach: " + built +
                            ": another process holds instance 0; SingleDeviceInstance in " + folder + "/" +
                            GetParam().ini_file + " picks another\n");
}

TEST_P(one_process_per_instance, a_load_failing_at_the_log_file_leaves_no_mutex) {
  staged_library library(GetParam(), {}, false);
  // A plain file of this name stands where the log folder belongs, so the log file cannot be
  // opened and the load fails.
  std::ofstream("output") << "a plain file";
  EXPECT_FALSE(library.load());
  std::filesystem::remove("output");
  // This process is still running, so a child that loads shows that the failed load gave the
  // instance back and did not keep it until exit.
  EXPECT_EQ(child_loads(library), 0);
}

TEST(linked_directly, attaches_at_the_first_call_and_keeps_a_refusal) {
  // The child program is linked with the plain build, so there is nothing to repeat for the other
  // one. The "-" below stands where a library path would be given.
  const auto& plain = library_builds()[0];
  // The linked library logs under the working folder of the program.
  staged_library holder(plain);
  ASSERT_TRUE(holder.loaded()) << holder.error();
  auto run = [&] {
    auto process = tq::win32::ChildProcess::start(TQ_DEVPIPE_LOAD_CHILD, {"devpipe_load_child", "-", "linked"},
                                                  std::filesystem::current_path().string(),
                                          tq::testing::child_environment({"TQ_SIM="}));
    EXPECT_TRUE(process && process->wait_for(std::chrono::hours(1)));
    return process ? process->exit_code() : -1;
  };
  // The holder has instance 0, so the child is refused; after the unload the same program run
  // again succeeds.
  EXPECT_EQ(run(), 1);
  holder.unload();
  EXPECT_EQ(run(), 0);
}

// A program that must not write the ini names its own instance for this
// process: after a first call refused for the held instance 0, the next
// call attaches it as instance 1.
TEST(linked_directly, takes_the_instance_the_program_names_in_place_of_the_ini) {
  const auto& plain = library_builds()[0];
  staged_library holder(plain);
  ASSERT_TRUE(holder.loaded()) << holder.error();
  auto process = tq::win32::ChildProcess::start(TQ_DEVPIPE_LOAD_CHILD, {"devpipe_load_child", "-", "linked_handed"},
                                                std::filesystem::current_path().string(),
                                                tq::testing::child_environment({"TQ_SIM="}));
  ASSERT_TRUE(process && process->wait_for(std::chrono::hours(1)));
  EXPECT_EQ(process->exit_code(), 0) << "the step that answered otherwise";
  // The holder still has instance 0 at this point, so the child's log must be the one of instance
  // 1.
  EXPECT_TRUE(std::filesystem::is_regular_file("output/log1.txt"));
}

// A program that links the library or opens it with a plain dlopen attaches
// it at its first call; when that call is a single-device export, it already
// acts on the entry SingleDeviceInstance names. The one board sits at
// position 0, so entry 2 has none.
TEST_P(loading, a_first_call_to_a_single_device_export_acts_on_the_configured_entry) {
  // Staged only: loaded here, it would hold instance 2 and the children would be refused.
  staged_library library(GetParam(), ini_of(GetParam(), "SingleDeviceInstance=2\r\n"), false);
  const std::string board = GetParam().mpsoc ? "TQ_SIM=vkr610:tq720a" : "TQ_SIM=vkr210";
  struct way {
    const char* name;
    std::string library_argument;
    std::vector<std::string> environment;
  };
  std::vector<way> ways = {{"dlopen", library.library_path().string(), {board}}};
  // The child links the plain build: the staged copy stands in for it.
  if (!GetParam().mpsoc) ways.push_back({"linked", "-", {board, "LD_LIBRARY_PATH=" + library.folder().string()}});
  for (const way& w : ways) {
    auto process = tq::win32::ChildProcess::start(TQ_DEVPIPE_LOAD_CHILD,
                                                  {"devpipe_load_child", w.library_argument, "first_open"},
                                                  std::filesystem::current_path().string(),
                                                  tq::testing::child_environment(w.environment));
    ASSERT_TRUE(process && process->wait_for(std::chrono::hours(1))) << w.name;
    EXPECT_EQ(process->exit_code(), 0) << w.name;
    std::ifstream answers("first_open");
    std::uint32_t open_result = 0;
    // The sizes start at 1 so that the expected 0 differs from the starting value.
    std::uint64_t size_of_0 = 1, size_of_2 = 1;
    std::int32_t boards = 0;
    ASSERT_TRUE(answers >> open_result >> size_of_0 >> size_of_2 >> boards) << w.name;
    EXPECT_EQ(boards, 1) << w.name;
    // Entry 2 has no board and gives 1167. Had the call fallen back to entry 0, it would have
    // found the one board there.
    EXPECT_EQ(open_result, 1167u) << w.name;
    EXPECT_EQ(size_of_0, 0u) << w.name << ": entry 0 was opened";
    EXPECT_EQ(size_of_2, 0u) << w.name;
    EXPECT_TRUE(std::filesystem::is_regular_file("output/log2.txt")) << w.name;
    answers.close();
    // Removed so that the next way cannot pass on the answers of this one.
    std::filesystem::remove("first_open");
  }
}

TEST_P(loading, a_fifo_in_place_of_the_ini_gives_the_defaults) {
  staged_library library(GetParam(), {}, false);
  // A plain open of a FIFO for reading blocks until a writer appears, and none comes here, so the
  // load must get past it and use the default four entries.
  ASSERT_EQ(::mkfifo((library.folder() / GetParam().ini_file).c_str(), 0600), 0);
  ASSERT_TRUE(library.load()) << library.error();
  char path[16];
  EXPECT_EQ(library.calls().get_device_path(4, path, sizeof path), 87u);
  EXPECT_EQ(library.calls().get_device_path(3, path, sizeof path), 1167u);
}

TEST_P(loading, refuses_a_log_that_is_no_regular_file) {
  staged_library library(GetParam(), {}, false);
  std::filesystem::create_directory("output");
  ASSERT_EQ(::mkfifo("output/log.txt", 0600), 0);
  EXPECT_FALSE(library.load());  // without waiting for a reader
  std::filesystem::remove("output/log.txt");
  // The second kind of wrong file is a directory. Neither refusal may have a lasting effect, as
  // the same object has to load once the name is free.
  std::filesystem::create_directory("output/log.txt");
  EXPECT_FALSE(library.load());
  std::filesystem::remove("output/log.txt");
  EXPECT_TRUE(library.load()) << library.error();
}

INSTANTIATE_TEST_SUITE_P(builds, loading, ::testing::ValuesIn(library_builds()), name_of);
// Tests belong to the fixture class they name, so the derived fixture needs its own instantiation
// to run for the builds.
INSTANTIATE_TEST_SUITE_P(builds, one_process_per_instance, ::testing::ValuesIn(library_builds()), name_of);

}  // namespace
}  // namespace devpipe_api_test
