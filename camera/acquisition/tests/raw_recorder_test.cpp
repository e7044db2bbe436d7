#include "acquisition/raw_recorder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/common.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "recording_folder.h"

namespace tessera::testing {
namespace {

namespace fs = std::filesystem;
using spdlog::level::err;
using spdlog::level::info;

constexpr std::uint32_t kUid = 6699;  // 0x1A2B
constexpr std::size_t kRecorderPartSize = 4;

// Part `n` of a recording: its number in four bytes, so every part differs.
file_bytes part(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n)};
}

std::string file_name(int index, char mode) { return fmt::format("uid00001A2B_fn{:04d}_{}_raw.bin", index, mode); }

std::vector<std::string> file_names(int count, char mode) {
  std::vector<std::string> names;
  for (int index = 0; index < count; ++index) names.push_back(file_name(index, mode));
  return names;
}

void record(raw_recorder& recorder, std::uint32_t first, std::uint32_t count) {
  for (std::uint32_t n = first; n < first + count; ++n) recorder.record_part(part(n).data());
}

void wait_until_written(const raw_recorder& recorder) {
  while (recorder.is_writing_raw_data()) std::this_thread::yield();
}

// The number a recording standing at `position` names its next part with;
// none while it is off.
std::optional<std::uint32_t> next_number(const recording_position& position) {
  if (!position.numbering) return std::nullopt;
  return position.numbering->next();
}

class raw_recorder_test : public recording_folder {};

TEST_F(raw_recorder_test, direct_files_are_named_by_uid_and_the_10001st_part_starts_again_at_0) {
  raw_recorder recorder(kRecorderPartSize);
  recorder.set_raw_data_writing(true, false, kUid);
  record(recorder, 0, 1);
  EXPECT_EQ(names(), file_names(1, 'd'));
  EXPECT_EQ(read_file(file_name(0, 'd')), part(0));
  EXPECT_FALSE(recorder.is_writing_raw_data()) << "direct files are written at once";

  record(recorder, 1, 10000);
  EXPECT_TRUE(log_.contains(info, "raw_data number is 10000 and reached maximum, reset to 0."));
  EXPECT_EQ(names(), file_names(10000, 'd'));
  EXPECT_EQ(read_file(file_name(0, 'd')), part(10000));
  EXPECT_EQ(read_file(file_name(1, 'd')), part(1));

  recorder.set_raw_data_writing(false, false, kUid);
  record(recorder, 10001, 1);
  EXPECT_TRUE(log_.contains(info, "direct_mode last file index is 0"));
  EXPECT_EQ(names().size(), 10000u) << "nothing is recorded once switched off";
}

TEST_F(raw_recorder_test, a_buffered_recording_keeps_400_parts_and_writes_them_all) {
  raw_recorder recorder(kRecorderPartSize);
  recorder.set_raw_data_writing(true, true, kUid);
  record(recorder, 0, 450);
  wait_until_written(recorder);
  EXPECT_EQ(names(), file_names(400, 'b'));
  for (int index : {0, 200, 399}) EXPECT_EQ(read_file(file_name(index, 'b')), part(index));
  EXPECT_EQ(log_.texts(), std::vector<std::string>{"number of raw_data in buffer is maximum, start flush to file."});

  recorder.stop();
  EXPECT_TRUE(log_.contains(info, "write_raw_data_process stopped flushing buffer to file 0 frames"));
  record(recorder, 450, 1);
  EXPECT_EQ(names().size(), 400u) << "a stopped recorder records nothing";
}

TEST_F(raw_recorder_test, switched_off_after_10_parts_it_writes_10_files_and_is_writing_until_then) {
  raw_recorder recorder(kRecorderPartSize);
  recorder.set_raw_data_writing(true, true, kUid);
  record(recorder, 0, 10);
  EXPECT_TRUE(recorder.is_writing_raw_data());
  recorder.set_raw_data_writing(false, true, kUid);
  EXPECT_TRUE(recorder.is_writing_raw_data()) << "the switch applies before the next part";
  EXPECT_TRUE(names().empty());

  record(recorder, 10, 1);
  wait_until_written(recorder);
  EXPECT_EQ(names(), file_names(10, 'b')) << "all written when the recorder says it is done";
  for (int index = 0; index < 10; ++index) EXPECT_EQ(read_file(file_name(index, 'b')), part(index));
}

// The mode is taken when the recording switch changes, not when only the
// buffered switch does.
struct mode_change {
  bool buffered_at_start;
  char mode;  // of the files
};

class raw_recorder_mode_change : public recording_folder, public ::testing::WithParamInterface<mode_change> {};

TEST_P(raw_recorder_mode_change, a_buffered_switch_changed_while_recording_changes_nothing) {
  const mode_change c = GetParam();
  {
    raw_recorder recorder(kRecorderPartSize);
    recorder.set_raw_data_writing(true, c.buffered_at_start, kUid);
    record(recorder, 0, 2);
    recorder.set_raw_data_writing(true, !c.buffered_at_start, kUid);
    record(recorder, 2, 2);
    EXPECT_EQ(recorder.is_writing_raw_data(), c.buffered_at_start);
  }
  EXPECT_EQ(names(), file_names(4, c.mode));
  EXPECT_EQ(read_file(file_name(3, c.mode)), part(3));
  if (c.buffered_at_start) {
    EXPECT_TRUE(log_.contains(info, "write_raw_data_process stopped flushing buffer to file 4 frames"))
        << "held until the recorder went";
  }
}

INSTANTIATE_TEST_SUITE_P(modes, raw_recorder_mode_change,
                         ::testing::Values(mode_change{false, 'd'}, mode_change{true, 'b'}));

// A pipe whose buffer is full, with a reader, at `path`: opening it for
// writing succeeds, every write fails at once.
class full_pipe {
 public:
  explicit full_pipe(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    writer_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    const std::vector<char> block(4096);
    while (::write(writer_, block.data(), block.size()) > 0) {
    }
  }
  ~full_pipe() {
    ::close(writer_);
    ::close(reader_);
  }
  full_pipe(const full_pipe&) = delete;
  full_pipe& operator=(const full_pipe&) = delete;

 private:
  int reader_ = -1;
  int writer_ = -1;
};

// A name that cannot be opened (a folder stands there), one whose write
// fails (a full pipe where its partial file goes) and a symbolic link (never followed: the file it names
// keeps its bytes) are logged, leave no short file, and the next part is
// recorded.
class raw_recorder_file_errors : public recording_folder, public ::testing::WithParamInterface<bool> {
 protected:
  // Records parts 0 to 3, switches off before part 4 and waits for the files.
  static void record_four_parts(raw_recorder& recorder, bool buffered) {
    recorder.set_raw_data_writing(true, buffered, kUid);
    record(recorder, 0, 4);
    recorder.set_raw_data_writing(false, buffered, kUid);
    record(recorder, 4, 1);
    wait_until_written(recorder);
  }
};

TEST_P(raw_recorder_file_errors, are_logged_leave_no_short_file_and_recording_goes_on) {
  const bool buffered = GetParam();
  const char mode = buffered ? 'b' : 'd';
  fs::create_directory(file_name(0, mode));
  const full_pipe pipe(file_name(1, mode) + ".partial");
  const file_bytes kept{1, 2, 3};
  write_file("linked/target.bin", kept);
  fs::create_symlink("linked/target.bin", file_name(2, mode));

  raw_recorder recorder(kRecorderPartSize);
  record_four_parts(recorder, buffered);

  EXPECT_TRUE(log_.contains(err, "[data_collector::write_raw_data] Open File error ./" + file_name(0, mode)));
  EXPECT_TRUE(log_.contains(err, "[data_collector::write_raw_data] Write File error ./" + file_name(1, mode)));
  EXPECT_TRUE(log_.contains(err, "[data_collector::write_raw_data] Open File error ./" + file_name(2, mode)));
  EXPECT_TRUE(fs::is_directory(file_name(0, mode))) << "what stood there is left alone";
  EXPECT_FALSE(fs::exists(fs::symlink_status(file_name(1, mode)))) << "no file under the name of the failed part";
  EXPECT_FALSE(fs::exists(fs::symlink_status(file_name(1, mode) + ".partial"))) << "the partial file is removed";
  EXPECT_TRUE(fs::is_symlink(file_name(2, mode))) << "a link is left alone";
  EXPECT_EQ(read_file("linked/target.bin"), kept) << "the file a link names is never written";
  EXPECT_EQ(read_file(file_name(3, mode)), part(3));
}

// A disk that fills up after two parts: the parts not written are counted
// for the application, and the closing line names the last file on disk.
TEST_P(raw_recorder_file_errors, a_full_disk_is_counted_and_the_last_file_written_is_named) {
  const bool buffered = GetParam();
  const char mode = buffered ? 'b' : 'd';
  const full_pipe third(file_name(2, mode) + ".partial");
  const full_pipe fourth(file_name(3, mode) + ".partial");

  raw_recorder recorder(kRecorderPartSize);
  record_four_parts(recorder, buffered);

  EXPECT_EQ(recorder.unwritten_parts(), 2u);
  EXPECT_EQ(read_file(file_name(1, mode)), part(1));
  EXPECT_FALSE(fs::exists(fs::symlink_status(file_name(2, mode))));
  // Logged by the time the recorder says its parts are written.
  EXPECT_TRUE(
      log_.contains(info, buffered ? "buffered_mode last file index is 1" : "direct_mode last file index is 1"));
  EXPECT_TRUE(log_.contains(err, "2 raw parts could not be written"));
  // A new recording counts afresh.
  recorder.set_raw_data_writing(true, buffered, kUid);
  record(recorder, 5, 1);
  EXPECT_EQ(recorder.unwritten_parts(), 0u);
}

INSTANTIATE_TEST_SUITE_P(direct_and_buffered, raw_recorder_file_errors, ::testing::Bool());

// A part's number back from its four bytes.
std::uint32_t number_of(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         bytes[3];
}

std::string file_name(std::uint32_t uid, int index, char mode) {
  return fmt::format("uid{:08X}_fn{:04d}_{}_raw.bin", uid, index, mode);
}

class raw_recorder_modes : public recording_folder, public ::testing::WithParamInterface<bool> {
 protected:
  char mode() const { return GetParam() ? 'b' : 'd'; }
};

// A recording switched off with no part read since ends at the stop; one
// stopped while on ends when it is switched off and stopped again (its
// camera goes). Either logs its closing line once its parts are written.
TEST_P(raw_recorder_modes, a_recording_ended_at_a_stop_logs_its_closing_line) {
  const std::string closing = fmt::format("{}_mode last file index is 1", GetParam() ? "buffered" : "direct");
  for (const bool stopped_while_on : {false, true}) {
    raw_recorder recorder(kRecorderPartSize);
    recorder.set_raw_data_writing(true, GetParam(), kUid);
    record(recorder, 0, 2);
    if (stopped_while_on) recorder.stop();
    recorder.end_recording();
    recorder.stop();
    EXPECT_TRUE(log_.contains(info, closing)) << "stopped while on: " << stopped_while_on;
    log_.clear();
  }
}

// A mode change hands the recorder the new uid while parts of the old mode
// may still come. Each part goes under the uid its meta data name; one
// whose meta data cannot be read goes under the configured uid, unless the
// last part read named another mode: it may then be of either, and is left
// out.
TEST_P(raw_recorder_modes, each_part_is_filed_under_the_mode_its_meta_data_name) {
  constexpr std::uint32_t old_mode = 0xEE01;
  constexpr std::uint32_t new_mode = 0xEE04;
  struct row {
    std::optional<std::uint32_t> named;  // by the part's meta data
    std::uint32_t configured;
    std::optional<std::string> file;  // none: not recorded
  };
  const std::vector<row> rows{
      {old_mode, old_mode, file_name(old_mode, 0, mode())},
      {std::nullopt, old_mode, file_name(old_mode, 1, mode())},
      {old_mode, new_mode, file_name(old_mode, 2, mode())},  // held across the change
      {std::nullopt, new_mode, std::nullopt},
      {new_mode, new_mode, file_name(new_mode, 3, mode())},
      {std::nullopt, new_mode, file_name(new_mode, 4, mode())},
  };
  {
    raw_recorder recorder(kRecorderPartSize, [&](const std::uint8_t* part) { return rows[number_of(part)].named; });
    for (std::uint32_t n = 0; n < rows.size(); ++n) {
      recorder.set_raw_data_writing(true, GetParam(), rows[n].configured);
      record(recorder, n, 1);
    }
  }
  std::vector<std::string> expected;
  for (std::uint32_t n = 0; n < rows.size(); ++n) {
    if (!rows[n].file) continue;
    expected.push_back(*rows[n].file);
    EXPECT_EQ(read_file(*rows[n].file), part(n)) << *rows[n].file;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

// A recorder that follows one whose recording stays on goes on numbering
// where it stopped, so no part of the recording is written over; switched
// on anew, a recording starts at 0.
TEST_P(raw_recorder_modes, a_following_recorder_goes_on_where_the_recording_stood) {
  recording_position stood;
  {
    raw_recorder first(kRecorderPartSize);
    EXPECT_EQ(next_number(first.position()), std::nullopt) << "recording is off";
    first.set_raw_data_writing(true, GetParam(), kUid);
    record(first, 0, 3);
    stood = first.position();
  }
  EXPECT_EQ(next_number(stood), 3u);
  {
    raw_recorder second(kRecorderPartSize, {}, stood);
    second.set_raw_data_writing(true, GetParam(), kUid);
    EXPECT_EQ(next_number(second.position()), 3u) << "before its first part";
    record(second, 3, 2);
    EXPECT_EQ(next_number(second.position()), 5u);
  }
  stood = {};  // that recording is over
  EXPECT_EQ(names(), file_names(5, mode()));
  for (int n : {0, 3, 4}) EXPECT_EQ(read_file(file_name(n, mode())), part(static_cast<std::uint32_t>(n)));

  raw_recorder third(kRecorderPartSize, {}, {std::make_shared<part_numbering>(5), 0, 4});
  third.set_raw_data_writing(false, GetParam(), kUid);
  EXPECT_EQ(next_number(third.position()), std::nullopt) << "switched off, the recording is over";
  record(third, 5, 1);
  third.set_raw_data_writing(true, GetParam(), kUid);
  record(third, 6, 1);
  third.stop();
  EXPECT_EQ(read_file(file_name(0, mode())), part(6)) << "a recording switched on anew starts at 0";
}

// The cameras of a process record into one folder: recorders that record
// at once share one numbering, so no part takes the name of another's;
// once none records, a recording switched on starts at 0 again.
TEST_P(raw_recorder_modes, recorders_recording_at_once_share_one_numbering) {
  {
    raw_recorder first(kRecorderPartSize);
    raw_recorder second(kRecorderPartSize);
    first.set_raw_data_writing(true, GetParam(), kUid);
    second.set_raw_data_writing(true, GetParam(), kUid);
    for (std::uint32_t n = 0; n < 6; n += 2) {
      first.record_part(part(n).data());
      second.record_part(part(n + 1).data());
    }
  }
  EXPECT_EQ(names(), file_names(6, mode()));
  for (int n = 0; n < 6; ++n) EXPECT_EQ(read_file(file_name(n, mode())), part(static_cast<std::uint32_t>(n)));

  raw_recorder later(kRecorderPartSize);
  later.set_raw_data_writing(true, GetParam(), kUid);
  record(later, 6, 1);
  later.stop();
  EXPECT_EQ(read_file(file_name(0, mode())), part(6));
}

// The numbers of a recording that goes on wrap at 10000 as direct names do,
// and the parts it could not write go on counting.
TEST_P(raw_recorder_modes, numbers_going_on_wrap_at_10000_and_unwritten_parts_keep_their_count) {
  {
    raw_recorder recorder(kRecorderPartSize, {}, {std::make_shared<part_numbering>(9999), 2, 9998});
    recorder.set_raw_data_writing(true, GetParam(), kUid);
    EXPECT_EQ(recorder.unwritten_parts(), 2u);
    record(recorder, 0, 2);
    EXPECT_EQ(recorder.unwritten_parts(), 2u);
  }
  EXPECT_TRUE(log_.contains(info, "raw_data number is 10000 and reached maximum, reset to 0."));
  EXPECT_EQ(names(), (std::vector<std::string>{file_name(0, mode()), file_name(9999, mode())}));
  EXPECT_EQ(read_file(file_name(0, mode())), part(1));
}

INSTANTIATE_TEST_SUITE_P(direct_and_buffered, raw_recorder_modes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "buffered" : "direct"; });

// Resident memory of the process, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total_pages = 0;
  std::size_t resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Switching a buffered recording on must not make the reading thread fill
// the whole 400-part buffer before its next part: only the parts taken in
// occupy memory.
TEST_F(raw_recorder_test, a_buffered_recording_occupies_only_the_parts_it_took_in) {
  constexpr std::size_t large_part = std::size_t{1} << 20;
  raw_recorder recorder(large_part);
  const file_bytes one(large_part, 0x5A);
  recorder.set_raw_data_writing(true, true, kUid);
  const std::size_t before = resident_bytes();
  recorder.record_part(one.data());
  recorder.record_part(one.data());
  const std::size_t after = resident_bytes();
  EXPECT_LT(after - std::min(after, before), 100 * large_part) << "the 400-part buffer holds " << 400 * large_part;
  recorder.set_raw_data_writing(false, true, kUid);
  recorder.record_part(one.data());
  wait_until_written(recorder);
  EXPECT_EQ(read_file(file_name(1, 'b')), one);
}

TEST_F(raw_recorder_test, a_buffer_that_cannot_be_made_is_logged_once_and_nothing_is_recorded) {
  raw_recorder recorder(std::numeric_limits<std::size_t>::max() / 2);
  recorder.set_raw_data_writing(true, true, kUid);
  const file_bytes any = part(0);  // never read: nothing is kept
  for (int n = 0; n < 3; ++n) recorder.record_part(any.data());
  EXPECT_FALSE(recorder.is_writing_raw_data());
  recorder.set_raw_data_writing(false, true, kUid);
  recorder.record_part(any.data());
  EXPECT_FALSE(recorder.is_writing_raw_data()) << "switching off asks no flush of an absent buffer";

  const auto lines = log_.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, err);
  EXPECT_TRUE(lines[0].text.starts_with("raw_data buffer of 400 parts could not be made")) << lines[0].text;
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace tessera::testing
