// Arguments, register, console, reset and ping traffic of the loaded library
// against the board's journal and register memory.
#include <sys/mman.h>

#include <cstring>
#include <functional>

#include "library_fixture.h"

namespace devpipe_api_test {
namespace {

// Each test starts with entry 0 open on the board, without callbacks or posted buffers. Tests of
// the closed state, or of open itself, call close(0) first, since opening an open entry gives
// 2404.
class pass_through : public library_test {
 protected:
  void SetUp() override {
    // A failed ASSERT in the base only returns from the base. Without this check the open below
    // would go on without a loaded library or a board.
    ASSERT_NO_FATAL_FAILURE(library_test::SetUp());
    ASSERT_EQ(dp().open(0, 512, nullptr, nullptr, 65536, 6, 0, 0), 0u);
  }
  // The vendor requests this board got since `sequence`.
  std::vector<tq::usb::journal_entry> requests(std::uint8_t request) {
    std::vector<tq::usb::journal_entry> found;
    for (auto& e : tq::usb::sim_bus::instance().journal().of_kind(tq::usb::journal_kind::control, path_)) {
      // The mask keeps the two type bits of the USB request type, and 0x40 there means vendor. The
      // direction bit is left out, so 0x40 and 0xC0 both match.
      if ((e.setup.request_type & 0x60) == 0x40 && e.setup.request == request) found.push_back(e);
    }
    return found;
  }
  // Taken from the board's own configuration, so the tests hold for whichever board the build is
  // paired with.
  std::uint16_t slave() const { return board_->config().board_slave; }
};

TEST_P(pass_through, every_export_refuses_the_index_device_count) {
  std::uint32_t word = 0;
  std::uint8_t data[4] = {};
  char text[256];
  std::int32_t size[2];
  void* buffer = nullptr;
  // The library has no ini here, so its table has four entries and 4 is the first index outside
  // it. The other arguments are filled in so that the index is what gets refused.
  const std::function<std::uint32_t()> calls[] = {
      [&] { return dp().open(4, 512, nullptr, nullptr, 65536, 6, 0, 0); },
      [&] { return dp().start_capture(4, sink_frame, &sink_); },
      [&] { return dp().stop_capture(4); },
      [&] { return dp().put_frame_buffer(4, data); },
      [&] { return dp().get_frame_data(4, &buffer, nullptr); },
      [&] { return dp().get_firm_version(4, &word); },
      [&] { return dp().fx3_put_chars(4, "a", 1); },
      [&] { return dp().fx3_get_chars(4, text); },
      [&] { return dp().i2c_write(4, slave(), 0, data, 4); },
      [&] { return dp().i2c_read(4, slave(), 0, data, 4, 100); },
      [&] { return dp().board_reset(4, 0); },
      [&] { return dp().board_ping(4, &word); },
      [&] { return dp().get_video_property(4, size, 0); },
      [&] { return dp().get_device_path(4, text, sizeof text); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), 87u) << i;
  // This export returns a size, so a bad index shows as 0 and not as 87.
  EXPECT_EQ(dp().get_frame_buffer_size(4), 0u);
}

TEST_P(pass_through, console_text_travels_with_its_length) {
  // A length of 0 succeeds without sending anything to the board.
  EXPECT_EQ(dp().fx3_put_chars(0, "hello", 0), 0u);
  EXPECT_TRUE(requests(DEVPIPE_REQUEST_PUT_TEXT).empty());
  const std::string long_text(255, 'k');
  EXPECT_EQ(dp().fx3_put_chars(0, long_text.c_str(), 255), 0u);
  EXPECT_EQ(dp().fx3_put_chars(0, long_text.c_str(), 256), 87u);
  const auto sent = requests(DEVPIPE_REQUEST_PUT_TEXT);
  // Of the three calls only the one with 255 characters reached the bus: 256 is refused before a
  // request is made.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].setup.value, 255);
  // The request's value field carries the length, 255, while the data stage is one byte longer
  // than the text.
  EXPECT_EQ(sent[0].data.size(), 256u);
  char text[256];
  EXPECT_EQ(dp().fx3_get_chars(0, text), 0u);
  EXPECT_EQ(std::string(text), long_text);
}

TEST_P(pass_through, i2c_reset_ping_and_firmware_reach_the_board) {
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(dp().i2c_write(0, slave(), 0x0100, bytes, 4), 0u);
  std::uint8_t back[4] = {};
  ASSERT_EQ(dp().i2c_read(0, slave(), 0x0100, back, 4, 100), 0u);
  EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
  EXPECT_EQ(board_->register_bytes(0x0100, 4), std::vector<std::uint8_t>(bytes, bytes + 4));
  const auto address = requests(DEVPIPE_REQUEST_I2C_WRITE);
  // The read above sends no write request, so the single entry is the write. Its data starts with
  // the four address bytes, and only those are compared.
  ASSERT_EQ(address.size(), 1u);
  EXPECT_EQ(address[0].setup.index, slave());
  EXPECT_EQ(std::vector<std::uint8_t>(address[0].data.begin(), address[0].data.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 1, 0}));  // most significant byte first

  ASSERT_EQ(dp().board_reset(0, 0x00012345), 0u);
  EXPECT_EQ(board_->last_reset_value(), 0x00012345u);
  std::uint32_t reply[2] = {};
  EXPECT_EQ(dp().board_ping(0, reply), 0u);
  EXPECT_EQ(requests(DEVPIPE_REQUEST_PING).size(), 1u);
  board_->set_firmware_version(0x01020304);
  std::uint32_t version = 0;
  EXPECT_EQ(dp().get_firm_version(0, &version), 0u);
  EXPECT_EQ(version, 0x01020304u);
}

TEST_P(pass_through, a_short_read_answer_is_refused_only_by_the_mpsoc_build) {
  // The board answers with 2 of the 4 bytes asked for. The MPSoC build reports 1117, the plain
  // build returns 0 as if the read were complete.
  board_->set_short_answer(DEVPIPE_REQUEST_I2C_READ, 2);
  std::uint8_t data[4] = {};
  EXPECT_EQ(dp().i2c_read(0, slave(), 0x0100, data, 4, 100), GetParam().mpsoc ? 1117u : 0u);
}

TEST_P(pass_through, unreadable_outputs_give_87) {
  // A PROT_NONE page is a valid address that faults on every access. The library must find that
  // out before it writes, or the test process would end with a signal.
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  EXPECT_EQ(dp().get_firm_version(0, static_cast<std::uint32_t*>(page)), 87u);
  EXPECT_EQ(dp().board_ping(0, static_cast<std::uint32_t*>(page)), 87u);
  EXPECT_EQ(dp().fx3_get_chars(0, static_cast<char*>(page)), 87u);
  EXPECT_EQ(dp().get_frame_data(0, static_cast<void**>(page), nullptr), 87u);
  const char* api = nullptr;
  // Only the second output is bad here, so each pointer has to be checked and not just the first.
  EXPECT_EQ(dp().get_version(&api, static_cast<const char**>(page)), 87u);
  ::munmap(page, 4096);
}

TEST_P(pass_through, a_closed_entry_gives_1117_and_4319) {
  // With the entry closed, the register and board exports give 1117 and the streaming ones 4319.
  // The index itself is valid, so 87 would be wrong.
  dp().close(0);
  std::uint32_t word = 0;
  EXPECT_EQ(dp().get_firm_version(0, &word), 1117u);
  EXPECT_EQ(dp().board_reset(0, 1), 1117u);
  std::uint8_t byte = 0;
  EXPECT_EQ(dp().put_frame_buffer(0, &byte), 4319u);
  EXPECT_EQ(dp().start_capture(0, sink_frame, &sink_), 4319u);
  EXPECT_EQ(dp().stop_capture(0), 4319u);
  EXPECT_EQ(dp().get_frame_data(0, nullptr, nullptr), 4319u);
}

TEST_P(pass_through, open_refuses_an_open_entry_and_a_bad_transfer_length) {
  EXPECT_EQ(dp().open(0, 512, nullptr, nullptr, 65536, 6, 0, 0), 2404u);
  dp().close(0);
  // The fixture's 65536 is accepted, 65000 is not.
  EXPECT_EQ(dp().open(0, 512, nullptr, nullptr, 65000, 6, 0, 0), 87u);
  EXPECT_EQ(dp().open(0, UINT64_MAX / 2, nullptr, nullptr, 65536, 6, 0, 0), 87u);  // its size would wrap
  std::uint32_t word = 0;
  EXPECT_EQ(dp().get_firm_version(0, &word), 1117u);  // closed again
}

// Callback pointers that point at no code are refused before the library
// would call them on its own threads; null means no callback.
TEST_P(pass_through, callbacks_that_point_at_no_code_are_refused) {
  // Static data is readable but not executable, so a check for a null or unmapped address would
  // not be enough to refuse it.
  static std::uint64_t not_code[4] = {};
  const auto frame_cb = reinterpret_cast<devpipe_frame_callback>(reinterpret_cast<void*>(not_code));
  const auto release_cb = reinterpret_cast<devpipe_release_callback>(reinterpret_cast<void*>(not_code));
  EXPECT_EQ(dp().start_capture(0, frame_cb, nullptr), 87u);
  dp().close(0);
  EXPECT_EQ(dp().open(0, 512, release_cb, nullptr, 65536, 6, 0, 0), 87u);
  EXPECT_NE(library_.log_text().find("mdevpipe_start_capture(): invalid callback function address 0x"),
            std::string::npos);
  EXPECT_NE(library_.log_text().find("mdevpipe_open(): invalid callback function address 0x"), std::string::npos);
  // A real function is accepted afterwards, so the refused open has not left the entry occupied.
  ASSERT_EQ(dp().open(0, 512, release_into, &released_, 65536, 6, 0, 0), 0u);
}

TEST_P(pass_through, device_path_and_versions) {
  char text[256] = "untouched";
  // With a size of 0 there is no room even for the terminator, so the buffer must stay as it was.
  EXPECT_EQ(dp().get_device_path(0, text, 0), 87u);
  EXPECT_STREQ(text, "untouched");
  // The path does not fit in 4 bytes. The call still returns 0 but stores an empty string and not
  // a cut path, so a caller has to look at the text as well as the result.
  EXPECT_EQ(dp().get_device_path(0, text, 4), 0u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(dp().get_device_path(0, text, sizeof text), 0u);
  EXPECT_EQ(text, path_);
  EXPECT_EQ(dp().get_device_path(1, text, sizeof text), 1167u);
  std::int32_t count = 0;
  EXPECT_EQ(dp().get_device_count(&count), 0u);
  EXPECT_EQ(count, 1);
  const char* api = nullptr;
  const char* driver = nullptr;
  EXPECT_EQ(dp().get_version(&api, &driver), 0u);
  EXPECT_STREQ(api, GetParam().file_version);
  EXPECT_STREQ(driver, GetParam().file_version);
}

TEST_P(pass_through, an_unplug_during_an_i2c_read_returns_an_error) {
  tq::usb::fault unplug;
  unplug.match.device = path_;
  // The fault is tied to the read request, so the board disappears during the call and not before
  // it. Which error comes back is left open; it only must not be 0.
  unplug.match.request = DEVPIPE_REQUEST_I2C_READ;
  unplug.action = tq::usb::fault_action::unplug;
  tq::usb::sim_bus::instance().faults().add(unplug);
  std::uint8_t data[4] = {};
  EXPECT_NE(dp().i2c_read(0, slave(), 0x0100, data, 4, 100), 0u);
}

INSTANTIATE_TEST_SUITE_P(builds, pass_through, ::testing::ValuesIn(library_builds()), name_of);

}  // namespace
}  // namespace devpipe_api_test
