#include "acquisition/raw_playback.h"

#include <gtest/gtest.h>
#include <spdlog/common.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "recording_folder.h"
#include "tq/fifo.h"

namespace tessera::testing {
namespace {

namespace fs = std::filesystem;
using spdlog::level::err;

constexpr std::size_t kPlaybackPartSize = 4;
const file_bytes kLive = {'l', 'i', 'v', 'e'};  // the stream's bytes

class raw_playback_test : public recording_folder {
 protected:
  // Plays `count` parts; each starts as the live part.
  static std::vector<file_bytes> play(raw_playback& playback, int count) {
    std::vector<file_bytes> parts;
    for (int n = 0; n < count; ++n) {
      file_bytes part = kLive;
      playback.play_back_part(part.data());
      parts.push_back(part);
    }
    return parts;
  }
};

TEST_F(raw_playback_test, files_are_used_in_byte_order_one_part_each_round_and_round) {
  write_file("testdata/b.bin", {'B', 'B', 'B', 'B', 'x', 'y'});
  write_file("testdata/a.bin", {'A', 'A', 'A', 'A'});
  raw_playback playback(kPlaybackPartSize);
  EXPECT_EQ(play(playback, 1), std::vector<file_bytes>{kLive}) << "playback is off at first";

  playback.set_test_data_playback(true);
  const file_bytes a = {'A', 'A', 'A', 'A'}, b = {'B', 'B', 'B', 'B'};
  EXPECT_EQ(play(playback, 3), (std::vector<file_bytes>{a, b, a}));
  EXPECT_TRUE(log_.texts().empty());
}

// A part cut short by a kill while it was recorded.
TEST_F(raw_playback_test, a_short_file_is_logged_by_name_and_left_out) {
  write_file("testdata/a.bin", {'A', 'A'});
  write_file("testdata/b.bin", {'B', 'B', 'B', 'B'});
  raw_playback playback(kPlaybackPartSize);
  playback.set_test_data_playback(true);
  const file_bytes b = {'B', 'B', 'B', 'B'};
  EXPECT_EQ(play(playback, 3), (std::vector<file_bytes>{b, b, b}));
  EXPECT_EQ(log_.texts(), (std::vector<std::string>{"[data_collector::get_last_frame] Read File Size error : 2",
                                                     "recorded part ./testdata/a.bin is left out of the playback"}));
}

TEST_F(raw_playback_test, without_a_whole_file_playback_ends_and_drops_every_part) {
  write_file("testdata/a.bin", {'A', 'A'});
  raw_playback playback(kPlaybackPartSize);
  playback.set_test_data_playback(true);
  for (int n = 0; n < 3; ++n) {
    file_bytes part = kLive;
    EXPECT_EQ(playback.play_back_part(part.data()), playback_part::dropped);
    EXPECT_EQ(part, kLive);
  }
  EXPECT_EQ(log_.texts(),
            (std::vector<std::string>{
                "[data_collector::get_last_frame] Read File Size error : 2",
                "recorded part ./testdata/a.bin is left out of the playback",
                "playback ended: no whole recorded part is left in ./testdata, parts are dropped while it is on"}));
  playback.set_test_data_playback(false);
  file_bytes part = kLive;
  EXPECT_EQ(playback.play_back_part(part.data()), playback_part::live);
}

TEST_F(raw_playback_test, only_regular_files_ending_in_bin_are_listed_links_followed) {
  write_file("testdata/c.bin", {'C', 'C', 'C', 'C'});
  write_file("elsewhere/recorded", {'L', 'L', 'L', 'L'});
  fs::create_symlink("../elsewhere/recorded", "testdata/link.bin");
  write_file("testdata/data.bin.txt", {'T', 'T', 'T', 'T'});
  write_file("testdata/d.BIN", {'U', 'U', 'U', 'U'});
  fs::create_directories("testdata/x.bin");
  ASSERT_EQ(::mkfifo("testdata/y.bin", 0600), 0);

  const auto parts = tq::testing::call_past_fifo("testdata/y.bin", [] {
    raw_playback playback(kPlaybackPartSize);
    playback.set_test_data_playback(true);
    return play(playback, 3);
  });
  const file_bytes c = {'C', 'C', 'C', 'C'}, link = {'L', 'L', 'L', 'L'};
  EXPECT_EQ(parts, (std::vector<file_bytes>{c, link, c}));
}

TEST_F(raw_playback_test, without_files_the_part_stays_live) {
  raw_playback without_folder(kPlaybackPartSize);
  without_folder.set_test_data_playback(true);
  EXPECT_EQ(play(without_folder, 1), std::vector<file_bytes>{kLive});

  fs::create_directories("testdata/empty.bin");
  raw_playback without_files(kPlaybackPartSize);
  without_files.set_test_data_playback(true);
  EXPECT_EQ(play(without_files, 1), std::vector<file_bytes>{kLive});
  EXPECT_TRUE(log_.texts().empty());
}

TEST_F(raw_playback_test, a_file_gone_since_the_listing_is_left_out) {
  write_file("testdata/a.bin", {'A', 'A', 'A', 'A'});
  write_file("testdata/b.bin", {'B', 'B', 'B', 'B'});
  raw_playback playback(kPlaybackPartSize);
  playback.set_test_data_playback(true);
  const file_bytes a = {'A', 'A', 'A', 'A'};
  EXPECT_EQ(play(playback, 1), std::vector<file_bytes>{a});

  fs::remove("testdata/b.bin");
  EXPECT_EQ(play(playback, 2), (std::vector<file_bytes>{a, a}));
  EXPECT_EQ(log_.texts(), (std::vector<std::string>{"[data_collector::get_last_frame] Open File error ./testdata/b.bin",
                                                     "recorded part ./testdata/b.bin is left out of the playback"}));
}

// Of `offered` parts `played` were played back: all of them while playback
// goes on (`ended_after` empty), or that many before it ended for `reason`.
// True when it ended so.
bool expect_ending(const raw_playback& playback, int played, std::size_t offered, std::optional<int> ended_after,
                   const char* reason) {
  if (!ended_after) {
    EXPECT_FALSE(playback.has_ended());
    EXPECT_EQ(played, static_cast<int>(offered));
    return false;
  }
  EXPECT_EQ(played, *ended_after);
  if (!playback.has_ended()) {
    ADD_FAILURE() << "playback goes on";
    return false;
  }
  EXPECT_STREQ(playback.ending_text(), reason);
  return true;
}

// The mode each played part was decoded for decides whether it counts as
// one of that mode: mode 1 takes the part of a.bin, mode 2 those of b.bin,
// mode 3 none. When no file left holds a part of the mode, playback ends.
struct judged_playback {
  const char* name;
  std::vector<std::pair<std::string, file_bytes>> files;
  std::vector<std::uint32_t> modes;  // one per part played
  std::optional<int> parts_played;   // before it ended; none: it plays on
};

void PrintTo(const judged_playback& c, std::ostream* out) { *out << c.name; }

class raw_playback_modes : public recording_folder, public ::testing::WithParamInterface<judged_playback> {};

TEST_P(raw_playback_modes, playback_ends_when_no_file_left_holds_a_part_of_the_mode) {
  const judged_playback& c = GetParam();
  for (const auto& [name, content] : c.files) write_file("testdata/" + name, content);
  raw_playback playback(kPlaybackPartSize);
  playback.set_test_data_playback(true);
  int played = 0;
  for (const std::uint32_t mode : c.modes) {
    file_bytes part = kLive;
    if (playback.play_back_part(part.data()) != playback_part::played) break;
    playback.note_decoded(mode, (mode == 1 && part[0] == 'A') || (mode == 2 && part[0] == 'B'));
    ++played;
  }
  if (!expect_ending(playback, played, c.modes.size(), c.parts_played,
                     "playback ended: no recorded part in ./testdata is of this mode")) {
    return;
  }
  const std::string ended =
      "playback ended: no recorded part in ./testdata is of the mode 0x00000003, parts are dropped while it is on";
  const auto texts = log_.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), ended), 1) << "said once";
  file_bytes part = kLive;
  EXPECT_EQ(playback.play_back_part(part.data()), playback_part::dropped);
}

const file_bytes kPartA = {'A', 'A', 'A', 'A'};
const file_bytes kPartB = {'B', 'B', 'B', 'B'};

INSTANTIATE_TEST_SUITE_P(
    cases, raw_playback_modes,
    ::testing::Values(
        judged_playback{"only_parts_of_other_modes", {{"a.bin", kPartA}, {"b.bin", kPartB}}, {3, 3, 3}, 2},
        judged_playback{"one_part_of_the_mode_among_others", {{"a.bin", kPartA}, {"b.bin", kPartB}}, {2, 2, 2, 2, 2}},
        // What was found for mode 2 says nothing of mode 1.
        judged_playback{"a_new_mode_is_judged_afresh", {{"a.bin", kPartA}, {"b.bin", kPartB}}, {2, 1, 1, 1}},
        judged_playback{
            "a_file_left_out_leaves_only_other_modes", {{"a.bin", kPartA}, {"b.bin", {'B', 'B'}}}, {3, 3, 3}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Three files whose parts are settled in frames of two parts, part by part:
// 'p' a part played back that takes its place without completing a frame,
// 'f' one that completes it, 'n' one that takes no place (of another mode,
// of the first second, undecodable), 'l' a live part placed while playback
// was switched off. A frame may join the last file to the first, or two
// files with one between them that takes no place, so playback ends only
// once a whole pass and the rest of a frame of placed parts, played in a
// row, completed none; at once after the pass when it placed fewer parts
// than a frame has.
struct placed_playback {
  const char* name;
  std::string parts;
  std::optional<int> parts_played;  // before it ended; none: it plays on
};

void PrintTo(const placed_playback& c, std::ostream* out) { *out << c.name; }

class raw_playback_frames : public recording_folder, public ::testing::WithParamInterface<placed_playback> {};

TEST_P(raw_playback_frames, playback_ends_when_a_pass_and_the_rest_of_a_frame_complete_no_frame) {
  const placed_playback& c = GetParam();
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) write_file(std::string("testdata/") + name, kLive);
  raw_playback playback(kPlaybackPartSize);
  constexpr std::uint32_t mode = 7;
  int played = 0;
  for (const char kind : c.parts) {
    playback.set_test_data_playback(kind != 'l');
    file_bytes part = kLive;
    const playback_part outcome = playback.play_back_part(part.data());
    if (outcome == playback_part::dropped) break;
    playback.note_decoded(mode, true);
    playback.note_settled(2, kind == 'f'   ? part_fate::completes_frame
                             : kind == 'n' ? part_fate::first_second
                                           : part_fate::in_order);
    if (outcome == playback_part::played) ++played;
  }
  const auto live = static_cast<std::size_t>(std::count(c.parts.begin(), c.parts.end(), 'l'));
  if (!expect_ending(playback, played, c.parts.size() - live, c.parts_played,
                     "playback ended: the recorded parts in ./testdata make no whole frame of this mode")) {
    return;
  }
  EXPECT_EQ(log_.texts(), std::vector<std::string>{"playback ended: the recorded parts in ./testdata make no whole "
                                                   "frame of the mode 0x00000007, parts are dropped while it is on"});
}

INSTANTIATE_TEST_SUITE_P(cases, raw_playback_frames,
                         ::testing::Values(placed_playback{"no_frame", "ppppp", 4},
                                           placed_playback{"a_frame_across_the_loop", "pppfppfppf"},
                                           // The count starts again after each frame.
                                           placed_playback{"a_last_frame", "fpppppp", 5},
                                           // Live parts break the row of played ones.
                                           placed_playback{"live_parts_between", "ppplppp", {}},
                                           placed_playback{"live_parts_before", "ppplppppp", 7},
                                           placed_playback{"no_part_takes_a_place", "nnnnn", 3},
                                           placed_playback{"a_pass_places_less_than_a_frame", "npnnpn", 3},
                                           placed_playback{"parts_apart_make_no_frame", "pnppnp", 4},
                                           placed_playback{"a_frame_of_parts_apart", "nppnfpnfpnf"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessera::testing
