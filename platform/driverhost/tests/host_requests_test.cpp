/*
 * The fixture plugs in a fresh test board, opens it for overlapped use and drives it with Win32
 * calls. Control codes pick the driver's answer: code_echo finishes inside the call with the
 * status the caller names, code_pend leaves the request waiting, and code_complete_one finishes a
 * waiting one. Results are checked where a Windows program would look, in the return value,
 * GetLastError(), the event and the OVERLAPPED, and against the counters of view_device().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

#include "test_class.h"
#include "tq/driverhost/host.h"
#include "tq/usb/events.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/registry.h"
#include "tq/usb/sim_bus.h"
#include "tq/win32/handles.h"

// The I/O manager and the PnP manager with the minimal test driver: what
// DeviceIoControl, overlapped results, CancelIo and CloseHandle give.
namespace host_test {
namespace {

using namespace tq::win32;

class host_requests : public ::testing::Test {
 protected:
  void SetUp() override {
    std::tie(bus_path_, path_) = plug_test_board();
    file_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                        nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    CloseHandle(file_);
    tq::usb::sim_bus::instance().unplug_all();
  }

  // Tells the driver which status to finish with and how many output bytes to claim; the claim may
  // be larger than the eight bytes that follow.
  struct echo_input {
    std::uint32_t status;
    std::uint32_t information;
    std::uint8_t bytes[8];
  };

  BOOL echo(std::uint32_t status, std::uint32_t information, void* out, DWORD out_size, DWORD* returned,
            OVERLAPPED* overlapped = nullptr) {
    echo_input in{status, information, {1, 2, 3, 4, 5, 6, 7, 8}};
    return DeviceIoControl(file_, code_echo, &in, sizeof in, out, out_size, returned, overlapped);
  }

  std::string bus_path_;
  std::string path_;
  HANDLE file_ = nullptr;
};

// Pairs of NTSTATUS and Win32 error. For example, 0xC0000120 to 995 is what the cancel tests below
// see as ERROR_OPERATION_ABORTED, and 0xC0000183 to 1117 is the ERROR_IO_DEVICE of the next test.
TEST(host_status, NtStatusToWin32AsWindowsMapsThem) {
  const std::pair<std::uint32_t, std::uint32_t> table[] = {
      {0x00000000, 0},    {0x00000103, 997},  {0xC0000005, 998}, {0xC0000010, 1},    {0xC0000023, 122},
      {0xC0000087, 14},   {0xC00000A3, 21},   {0xC00000B5, 121}, {0xC0000108, 2404}, {0xC0000120, 995},
      {0xC0000142, 1114}, {0xC0000183, 1117}, {0xC0000184, 22},  {0xC0000001, 317},  {0x80000005, 317}};
  for (const auto& [status, error] : table) {
    EXPECT_EQ(tq::driverhost::win32_error_of(static_cast<NTSTATUS>(status)), error) << std::hex << status;
  }
}

TEST_F(host_requests, BufferedOutputNeverExceedsTheOutputLength) {
  // The driver claims 16 bytes; the caller gave 4 and gets 4, the rest untouched.
  std::uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  DWORD returned = 0;
  // The count is the smaller of 16 claimed and 4 given. Passing 4 for an eight-byte array lets an
  // overrun show as a changed 0xEE.
  ASSERT_TRUE(echo(0, 16, out, 4, &returned));
  EXPECT_EQ(returned, 4u);
  const std::uint8_t expected[8] = {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(out, expected, 8), 0);
  // An error copies nothing back.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_FALSE(echo(0xC0000183, 8, out, 8, &returned));
  EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
  EXPECT_EQ(out[0], 0xEE);
}

TEST_F(host_requests, OverlappedResultsOfCompletedAndPendedRequests) {
  OVERLAPPED overlapped{};
  // Manual-reset, so the waits below do not clear it. Nothing in the test resets it either, so the
  // later WAIT_TIMEOUT shows that issuing the pended request did.
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::uint8_t out[8] = {};
  DWORD returned = 0;
  EXPECT_TRUE(echo(0, 8, out, 8, &returned, &overlapped)) << "completed inside the call";
  EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(echo(0xC00000A3, 0, out, 8, &returned, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);

  EXPECT_FALSE(DeviceIoControl(file_, code_pend, nullptr, 0, nullptr, 0, nullptr, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(overlapped.Internal, 0x103u);
  DWORD transferred = 0;
  EXPECT_FALSE(GetOverlappedResult(file_, &overlapped, &transferred, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_TIMEOUT);
  EXPECT_EQ(tq::driverhost::view_device(path_)->pended_requests, 1u);

  ASSERT_TRUE(DeviceIoControl(file_, code_complete_one, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_TRUE(GetOverlappedResult(file_, &overlapped, &transferred, TRUE));
  EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(CancelIoEx(file_, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
  CloseHandle(overlapped.hEvent);
}

TEST_F(host_requests, CancelIoEndsOnlyTheCallingThreadsRequests) {
  OVERLAPPED mine{};
  OVERLAPPED theirs{};
  EXPECT_FALSE(DeviceIoControl(file_, code_pend, nullptr, 0, nullptr, 0, nullptr, &mine));
  std::thread other([&] { DeviceIoControl(file_, code_pend, nullptr, 0, nullptr, 0, nullptr, &theirs); });
  // Joined first, so the request is pended before CancelIo(). It outlives its thread: the check
  // below finds it incomplete until CancelIoEx() with a null OVERLAPPED ends it, whichever thread
  // sent it.
  other.join();
  ASSERT_TRUE(CancelIo(file_));
  DWORD transferred = 0;
  EXPECT_FALSE(GetOverlappedResult(file_, &mine, &transferred, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(GetOverlappedResult(file_, &theirs, &transferred, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  ASSERT_TRUE(CancelIoEx(file_, nullptr));
  EXPECT_FALSE(GetOverlappedResult(file_, &theirs, &transferred, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(CancelIoEx(file_, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
}

TEST_F(host_requests, CloseHandleRunsTheFileCloseAtOnceWithARequestPended) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(DeviceIoControl(file_, code_pend, nullptr, 0, nullptr, 0, nullptr, &overlapped));
  ASSERT_TRUE(CloseHandle(file_));
  // The handle is closed by now, so the event and Internal carry the outcome; 0xC0000120 is the
  // cancelled status.
  EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(overlapped.Internal, 0xC0000120u);
  EXPECT_EQ(tq::driverhost::view_device(path_)->open_files, 0u);
  CloseHandle(overlapped.hEvent);
  // Gives TearDown() an open handle to close.
  file_ = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(host_requests, CompletionAndCancelRacingCompleteEachRequestOnce) {
  constexpr int rounds = 200;
  // Sized up front: the host writes to these structures while requests are pending, so they must
  // not move.
  std::vector<OVERLAPPED> requests(rounds);
  std::atomic<bool> pending_done{false};
  std::thread completer([&] {
    while (!pending_done) DeviceIoControl(file_, code_complete_one, nullptr, 0, nullptr, 0, nullptr, nullptr);
  });
  for (auto& overlapped : requests) {
    DeviceIoControl(file_, code_pend, nullptr, 0, nullptr, 0, nullptr, &overlapped);
    // Ends the request just sent unless the completer took it first, so the waits further down do
    // not depend on the completer still running.
    CancelIo(file_);
  }
  pending_done = true;
  completer.join();
  for (auto& overlapped : requests) {
    DWORD transferred = 0;
    const BOOL ok = GetOverlappedResult(file_, &overlapped, &transferred, TRUE);
    // Either side may win a round; the counters below show that no request was finished twice or
    // left pending.
    EXPECT_TRUE(ok || GetLastError() == ERROR_OPERATION_ABORTED);
  }
  const auto view = tq::driverhost::view_device(path_);
  EXPECT_EQ(view->double_completions, 0u);
  EXPECT_EQ(view->pended_requests, 0u);
}

TEST_F(host_requests, RemovalTakesTheInterfaceAndFailsLaterRequests) {
  tq::usb::sim_bus::instance().unplug(bus_path_);
  tq::driverhost::wait_for_device(path_, false);
  EXPECT_FALSE(tq::driverhost::view_device(path_).has_value());
  std::uint8_t out[8] = {};
  DWORD returned = 0;
  // The handle is still open after the removal, so the call gets as far as a device that has gone
  // and fails with ERROR_BAD_COMMAND, not with an invalid handle.
  EXPECT_FALSE(echo(0, 8, out, 8, &returned));
  EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
}

}  // namespace
}  // namespace host_test
