// What OpenNI2 does when an application closes a device whose stream still
// captures: it frees its own stream object (the one behind the stream
// services the capture thread calls) before it calls any driver entry. The
// driver stops and joins the capture in its deviceClose, the first it hears
// of the close, so the capture thread may still call the freed services in
// between; no plug-in can close that window. Applications stop and destroy
// their streams before closing the device.
//
// This program replaces free and the global operator delete to see who frees
// what while the device closes, so it is built without the sanitizers, whose
// allocators it would bypass.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "oni_fixture.h"

// glibc's own free, under the replacement below.
extern "C" void __libc_free(void* block) noexcept;

namespace {

// Armed by the test for the span of one oniDeviceClose on its thread.
std::atomic<bool> armed{false};
std::thread::id closing_thread;
const void* openni_base = nullptr;
const sim::vkr_board* streaming_board = nullptr;
std::atomic<int> openni_frees_while_streaming{0};

// True for OpenNI2's own frees on the closing thread while the test is
// armed; counts those made while the board still streams.
bool note_free(void* block, const void* caller) {
  if (block == nullptr || !armed.load() || std::this_thread::get_id() != closing_thread) return false;
  Dl_info info{};
  // Only OpenNI2's own frees: the board's lock is never held by OpenNI2.
  if (dladdr(caller, &info) == 0 || info.dli_fbase != openni_base) return false;
  if (streaming_board->streaming()) ++openni_frees_while_streaming;
  return true;
}

// What OpenNI2 frees during the close stays allocated until the process
// ends: the capture thread may still call into those objects (the window
// this test shows), and the allocator's own bookkeeping written over a freed
// lock, or another object's bytes once the block is handed out again, left
// it waiting on that lock for ever.
void release(void* block, const void* caller) {
  if (!note_free(block, caller)) __libc_free(block);
}

}  // namespace

// OpenNI2 frees its C++ objects with operator delete and the parts its OS
// layer allocates (a stream's locks among them) with free.
extern "C" void free(void* block) noexcept { release(block, __builtin_return_address(0)); }

void operator delete(void* block) noexcept { release(block, __builtin_return_address(0)); }

void operator delete(void* block, std::size_t) noexcept { release(block, __builtin_return_address(0)); }

namespace vkr::testing {
namespace {

using close_order_test = oni_fixture;

// In a fresh process, ended without oniShutdown: OpenNI2's shutdown stops
// the stream again through the object it freed at the close.
TEST_F(close_order_test, openni2_frees_a_capturing_stream_before_the_driver_hears_of_the_close) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(300);
        open_one();
        stream_first_frame();
        if (::testing::Test::HasFailure()) std::_Exit(1);
        Dl_info info{};
        dladdr(reinterpret_cast<const void*>(&oniDeviceClose), &info);
        openni_base = info.dli_fbase;
        streaming_board = boards.back().get();
        closing_thread = std::this_thread::get_id();
        armed = true;
        oniDeviceClose(device);
        armed = false;
        if (openni_frees_while_streaming.load() == 0) std::_Exit(2);
        // The driver's deviceClose stopped the capture and the board.
        std::_Exit(streaming_board->streaming() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vkr::testing
