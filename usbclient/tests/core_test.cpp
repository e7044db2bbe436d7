/*
 * Checks the parts of the client that work without a board: frame buffer sizing, frame checks,
 * console text, names and log lines, and the gate between sending and cancelling a request. The
 * sizing and frame tests run tables of cases, each frame being written with chosen faults and then
 * handed to the checker. The gate tests pass in small callbacks and watch which of them run, and
 * in what order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "core/console_text.h"
#include "core/frame_check.h"
#include "core/messages.h"
#include "core/submission_gate.h"
#include "devpipe/devpipe_frame.h"
#include "devpipe/devpipe_ioctl.h"

namespace devpipe_local {
namespace {

// The first three fields are the input, the last two the expected layout.
struct sizing_case {
  std::uint64_t frame_size;
  std::int32_t mode;
  std::uint32_t max_packet_size;
  std::uint64_t size;
  bool escaped;
};

TEST(frame_buffer_sizing, escapes_whole_packets) {
  // In mode 0 a frame takes two bytes a pixel and 28 for header and footer: 2038 pixels give 4104
  // bytes. 2034 pixels give 4096, a whole number of 1024-byte packets, so four bytes are added and
  // the layout is marked escaped. The mode 1 case is likewise four bytes above 16384, a multiple
  // of 1024.
  const sizing_case cases[] = {
      {4096, 0, 512, 8220, false},
      {2038, 0, 1024, 4104, false},
      {2034, 0, 1024, 4100, true},
      {4096, 1, 1024, 16388, true},
  };
  for (const auto& c : cases) {
    const auto layout = size_frame_buffer(c.frame_size, c.mode, c.max_packet_size);
    EXPECT_EQ(layout.size, c.size) << c.frame_size;
    EXPECT_EQ(layout.escaped, c.escaped) << c.frame_size;
  }
}

// Gives a buffer of the full capacity with one frame at its start; frame number 7 is the one the
// expected messages show.
std::vector<std::uint8_t> frame_bytes(std::uint16_t width, std::uint16_t height, std::uint32_t faults,
                                      std::size_t capacity) {
  devpipe_frame_layout layout{};
  layout.width = width;
  layout.height = height;
  layout.frame_number = 7;
  layout.faults = faults;
  std::vector<std::uint8_t> bytes(capacity);
  devpipe_write_frame(&layout, 0, bytes.data(), bytes.size());
  return bytes;
}

struct check_case {
  const char* name;
  std::uint16_t width, height;
  std::uint32_t faults;
  std::uint64_t received;
  frame_geometry geometry;
  std::uint32_t code;
  std::uint64_t pixels;
  const char* message;
};

TEST(frame_checks, run_in_order_and_hand_back_the_count) {
  const frame_geometry ten{10, 48, false, false};
  const frame_geometry escaped{10, 52, true, false};
  // The pixel count comes from the received size, even when a check fails: 40 bytes less 28 leave
  // 12, so 6 pixels, and 12 bytes give 0 instead of wrapping below zero. A full escaped frame
  // first loses its four extra bytes, so 52 still means 10 pixels; a smaller one of 36 bytes has
  // none to lose. The last case sets the flag that turns the checks off, so a bad header and an
  // odd size both pass with code 0.
  const check_case cases[] = {
      {"good", 2, 5, 0, 48, ten, 0, 10, ""},
      {"smaller frame", 2, 2, 0, 36, ten, 0, 4, ""},
      {"escaped", 2, 5, 0, 52, escaped, 0, 10, ""},
      {"smaller in an escaped buffer", 2, 2, 0, 36, escaped, 0, 4, ""},
      {"bad header", 2, 5, DEVPIPE_FRAME_BAD_HEADER_SIGNATURE, 48, ten, 13, 10,
       "f(): mismatch Header Signature 0x58495551"},
      {"size", 2, 2, 0, 40, ten, 24, 6, "f(): mismatch \"ullBulkInReceivedSize\"(=40) to the frame data size (=48)"},
      {"above buffer", 2, 5, 0, 60, ten, 24, 16,
       "f(): mismatch \"ullBulkInReceivedSize\"(=60) to the frame data size (=48)"},
      {"footer", 2, 5, DEVPIPE_FRAME_BAD_FOOTER_SIGNATURE, 48, ten, 13, 10,
       "f(): mismatch Footer Signature 0xa6b1b0ad"},
      {"number", 2, 5, DEVPIPE_FRAME_FOOTER_NUMBER, 48, ten, 13, 10,
       "f(): mismatch frame number. Header=0x00000007, Footer 0x00000008"},
      {"short", 2, 5, 0, 12, ten, 24, 0, "f(): mismatch \"ullBulkInReceivedSize\"(=12) to the frame data size (=48)"},
      {"no check", 2, 5, DEVPIPE_FRAME_BAD_HEADER_SIGNATURE, 40, {10, 48, false, true}, 0, 6, ""},
  };
  for (const auto& c : cases) {
    // The buffer has the geometry's size, not the received one: in the case with 60 received bytes
    // only 48 exist, so the size has to be refused before anything is read at the far end.
    auto bytes = frame_bytes(c.width, c.height, c.faults, c.geometry.frame_buffer_size);
    const auto result = check_frame(bytes.data(), c.received, c.geometry, "f");
    EXPECT_EQ(result.code, c.code) << c.name;
    EXPECT_EQ(result.pixel_count, c.pixels) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
  }
}

TEST(console_text, is_cut_at_255_characters_without_a_zero) {
  char answer[256];
  // No zero anywhere in the answer, so only the length limit can end the copy. The ending zero
  // then lands at out[255], and out[256] shows whether anything was written past it.
  std::memset(answer, 'a', sizeof answer);
  char out[257];
  std::memset(out, 'x', sizeof out);
  copy_console_text(answer, out);
  EXPECT_EQ(std::strlen(out), 255u);
  EXPECT_EQ(out[256], 'x');
  // The old letters still follow the new zero, so the copy has to stop at the first one.
  std::strcpy(answer, "ready");
  copy_console_text(answer, out);
  EXPECT_STREQ(out, "ready");
}

TEST(names, of_codes_and_controls) {
  EXPECT_STREQ(ioctl_name(DEVPIPE_IOCTL_BOARD_PING), "OPEN");
  EXPECT_STREQ(ioctl_name(DEVPIPE_IOCTL_OPEN), "OPEN");
  EXPECT_STREQ(ioctl_name(DEVPIPE_IOCTL_GET_FIRM_VRESION), "GET_FIRM_VRESION");
  EXPECT_STREQ(error_name(2404), "ERROR_DEVICE_IN_USE");
  EXPECT_STREQ(error_name(13), "Unknown");
  EXPECT_STREQ(error_name(1460), "ERROR_TIMEOUT");
}

TEST(message_shapes, match_the_log_lines) {
  EXPECT_EQ(plain_error("x(): bad_alloc"), "[ERR]  x(): bad_alloc");
  EXPECT_EQ(device_error(3, "m"), "[ERR]  #3 m");
  EXPECT_EQ(device_info(0, "m"), "[INFO] #0 m");
  EXPECT_EQ(system_error(std::nullopt, "f", "CreateFile()", 2),
            "[ERR]  f() - CreateFile(): 0x00000002 - The system cannot find the file specified.");
  EXPECT_EQ(system_error(1, "f", "api", 31),
            "[ERR]  #1 f() - api: 0x0000001F - A device attached to the system is not functioning.");
  EXPECT_EQ(system_error(0, "f", "DeviceIoControl(GET_FRAME_DATA)", 997), std::nullopt);  // pending: never logged
  EXPECT_EQ(system_error(0, "f", "api", 0xC0000005u), std::nullopt);                      // no system text
  EXPECT_EQ(operation_failure("g", 87), "g(): error occurred, returns ERROR_INVALID_PARAMETER(=0x00000057)");
  // The limit of 300 counts the prefix as well as the text.
  EXPECT_EQ(plain_error(std::string(400, 'a')).size(), 300u);
}

// A cancel that comes before the request is sent keeps it from the driver
// until the gate opens for the next capture.
TEST(submission_gate, a_cancel_before_the_send_keeps_the_request_back) {
  submission_gate gate;
  int sent = 0;
  int cancelled = 0;
  // The cancel callback runs even though nothing was sent; the gate stays shut afterwards.
  gate.cancel([&] { ++cancelled; });
  EXPECT_FALSE(gate.send([&] { ++sent; }));
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(cancelled, 1);
  gate.reopen();
  EXPECT_TRUE(gate.send([&] { ++sent; }));
  EXPECT_EQ(sent, 1);
}

// A cancel that comes while a request is being sent waits until the request
// is held by the driver, so the cancel reaches it.
TEST(submission_gate, a_cancel_during_the_send_comes_after_it) {
  submission_gate gate;
  bool held = false;
  bool held_when_cancelled = false;
  std::latch sending(1);
  std::latch cancelling(1);
  // The two latches force the overlap: the canceller wakes only once the send is under way, and
  // the send goes on only once the canceller is about to call cancel. If cancel did not wait for
  // the send, it could read held while it is still false.
  std::thread canceller([&] {
    sending.wait();
    cancelling.count_down();
    gate.cancel([&] { held_when_cancelled = held; });
  });
  EXPECT_TRUE(gate.send([&] {
    sending.count_down();
    cancelling.wait();
    held = true;
  }));
  canceller.join();
  EXPECT_TRUE(held_when_cancelled);
  // The cancel has shut the gate, and no reopen followed.
  EXPECT_FALSE(gate.send([] {}));
}

}  // namespace
}  // namespace devpipe_local
