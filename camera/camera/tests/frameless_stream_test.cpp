// A live stream whose parts keep coming but make no frame, whatever the
// fault: the log says once why, and the lines each such part logs do not
// flood it (they go to the debug level until a frame comes).
#include <gmock/gmock.h>
#include <spdlog/common.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "streaming_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tessera/testing/scoped_log_level.h"
#include "tq/clock.h"

namespace tessera {
namespace {

using namespace testing::streaming_modes;
using namespace std::chrono_literals;
using testing::captured_message;
using testing::error_record;
using testing::frame_timeout_ms;

constexpr std::string_view reason_line = "no frame was made of the last ";

struct frameless_case {
  const char* name;
  const char* family;
  std::uint32_t uid;
  sim::frame_faults fault;
  std::string part_line;  // how the line each such part logs begins
  std::string reason;     // what the reason line says became of them
};

// Waits until the captured lines satisfy `done`; false after a minute, so
// that a line that never comes fails the test instead of hanging it.
bool wait_until(const testing::log_capture& capture,
                const std::function<bool(const std::vector<captured_message>&)>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 1min;
  while (!done(capture.messages())) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    tq::clock::sleep_for(1ms);
  }
  return true;
}

bool is_reason(const captured_message& m) { return m.level == spdlog::level::err && m.text.starts_with(reason_line); }

std::vector<frameless_case> cases() {
  sim::frame_faults dropped, short_part, corrupt, foreign;
  dropped.dropped_part = 1;
  short_part.short_part = 0;
  corrupt.corrupt_meta = true;
  foreign.foreign_uid = true;
  const std::string missing = "Missing a part of the frame: ";
  const std::string other_uid = "meta uid is different from expected uid : ";
  return {
      {"dropped_part", "tq590a", 0x5901, dropped, missing, " out of their frame's order"},
      {"short_part", "tq590a", 0x5901, short_part, "[data_collector::get_last_frame] Frame Size error ",
       " of another size"},
      {"corrupt_meta_rows", "tq720a", qvga_single, corrupt, "*** METADATA: invalid magic bytes",
       " whose meta data could not be read"},
      {"foreign_uid_tq720a", "tq720a", qvga_single, foreign, other_uid, " of another mode (0x"},
      // Its decoder logs a foreign uid at the debug level only.
      {"foreign_uid_tq280", "tq280", tq280_movable, foreign, other_uid, " of another mode (0x"},
  };
}

class frameless_stream : public testing::streaming_fixture {};

TEST_F(frameless_stream, says_why_once_and_mutes_the_lines_of_its_parts_until_a_frame_comes) {
  const testing::scoped_log_level debug(spdlog::level::debug);
  for (const frameless_case& c : cases()) {
    SCOPED_TRACE(c.name);
    const testing::log_capture capture;
    auto* handle = streaming_camera(c.family, c.uid);
    ASSERT_NE(handle, nullptr);
    const tq720_frame_t* frame = nullptr;
    error_record error;
    ASSERT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
    last_module().set_frame_faults(c.fault);

    // Parts go on coming after the reason: three more lines of them.
    const auto part_lines_after_reason = [&](const std::vector<captured_message>& messages) {
      const auto reason = std::find_if(messages.begin(), messages.end(), is_reason);
      return reason == messages.end()
                 ? 0
                 : std::count_if(reason, messages.end(),
                                 [&](const captured_message& m) { return m.text.starts_with(c.part_line); });
    };
    ASSERT_TRUE(wait_until(capture, [&](const auto& messages) { return part_lines_after_reason(messages) >= 3; }));

    const auto messages = capture.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), is_reason), 1);
    const auto reason = std::find_if(messages.begin(), messages.end(), is_reason);
    EXPECT_THAT(reason->text, ::testing::HasSubstr(c.reason));
    for (auto line = reason; line != messages.end(); ++line) {
      if (line->text.starts_with(c.part_line)) EXPECT_EQ(line->level, spdlog::level::debug) << line->text;
    }

    last_module().set_frame_faults({});
    EXPECT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
    destroy(handle);
  }
}

}  // namespace
}  // namespace tessera
