// The stream class alone over a real module, OpenNI2's frame services
// stood in for by one frame buffer of a chosen size: a part that does not
// fit the buffer is dropped, never cut or written past the buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/host_commands.h"
#include "sim/mode_table.h"
#include "sim/rack.h"
#include "sim_stream.h"
#include "tq/clock.h"

namespace {

constexpr std::uint32_t tq720a_vga_mode = 0x0F01;
constexpr std::uint8_t untouched = 0xA5;
// Extra bytes behind the size told to the stream. A write past the buffer lands in memory the test
// owns, where it can be detected.
constexpr std::size_t guard_bytes = 64;

// OpenNI2's side of one stream: hands out its one buffer with the buffer's
// size, as OpenNI2 does, and counts what the stream does with it.
struct frame_services : OniStreamServices {
  explicit frame_services(int buffer_size) : memory(static_cast<std::size_t>(buffer_size) + guard_bytes, untouched) {
    frame.dataSize = buffer_size;
    // Handed back as the `self` argument of the callbacks below, which cast it to frame_services
    // again.
    streamServices = this;
    getDefaultRequiredFrameSize = [](void*) { return 0; };
    acquireFrame = [](void* self) { return static_cast<frame_services*>(self)->acquire(); };
    // References are not counted, because the single frame belongs to this struct and lives as
    // long as it does.
    addFrameRef = [](void*, OniFrame*) {};
    releaseFrame = [](void* self, OniFrame*) { static_cast<frame_services*>(self)->count(&frame_services::released); };
  }

  OniFrame* acquire() {
    count(&frame_services::acquired);
    frame.data = memory.data();
    return &frame;
  }
  // Takes the counter as a pointer to member, so that acquiring and releasing share one locked
  // increment. The mutex is released before waiting threads are woken.
  void count(int frame_services::*counter) {
    {
      std::lock_guard lock(mutex);
      ++(this->*counter);
    }
    changed.notify_all();
  }
  // Uses >= because the stream may release further frames before the waiter wakes. Returns false
  // after 20 seconds.
  bool wait_released(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return released >= n; });
  }

  std::vector<std::uint8_t> memory;
  OniFrame frame{};
  std::mutex mutex;
  std::condition_variable changed;
  int acquired = 0, released = 0, raised = 0, raised_size = 0;
};

TEST(stream_buffer, a_part_is_raised_only_into_a_buffer_that_holds_it) {
  tq::clock::scoped_scale fast(0.01);
  const auto uri = sim::rack::instance().plug("tq720a");
  auto module = sim::rack::instance().find(uri);
  const auto part_bytes = static_cast<int>(sim::find_mode("tq720a", tq720a_vga_mode)->part_bytes());
  ASSERT_TRUE(sim::host::start_streaming(*module, tq720a_vga_mode));

  // The two sizes sit on either side of the limit: one byte too small for a part, and an exact
  // fit.
  const struct {
    int buffer_size;
    bool raised;
  } cases[] = {{part_bytes - 1, false}, {part_bytes, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffer_size);
    // Declared before the stream, so it is destroyed after it and the stream never holds a
    // dangling services pointer.
    frame_services services(c.buffer_size);
    sim::oni::sim_stream stream(module);
    EXPECT_EQ(stream.getRequiredFrameSize(), static_cast<int>(sim::largest_part_bytes("tq720a")));
    // The cast goes through OniStreamServices, the base both types share, as neither derives from
    // the other.
    stream.setServices(static_cast<::oni::driver::StreamServices*>(static_cast<OniStreamServices*>(&services)));
    stream.setNewFrameCallback(
        [](::oni::driver::StreamBase*, OniFrame* frame, void* cookie) {
          auto& seen = *static_cast<frame_services*>(cookie);
          std::lock_guard lock(seen.mutex);
          ++seen.raised;
          seen.raised_size = frame->dataSize;
        },
        &services);
    ASSERT_EQ(stream.start(), ONI_STATUS_OK);
    // Two releases, so that the stream is seen to go on after its first part, dropped or raised.
    ASSERT_TRUE(services.wait_released(2));
    // Stopped before the counts are compared; a frame still in hand would make acquired and
    // released differ.
    stream.stop();

    std::lock_guard lock(services.mutex);
    EXPECT_EQ(services.released, services.acquired) << "every frame handed back";
    // With the small buffer frames are still acquired and released, but none is raised; with the
    // exact fit each acquired frame is raised.
    EXPECT_EQ(services.raised, c.raised ? services.acquired : 0);
    if (c.raised) {
      EXPECT_EQ(services.raised_size, part_bytes);
    }
    // Looks at the 64 guard bytes only, from the told size to the end of the memory.
    const auto written_past = std::count_if(services.memory.begin() + c.buffer_size, services.memory.end(),
                                            [](std::uint8_t b) { return b != untouched; });
    EXPECT_EQ(written_past, 0);
    if (!c.raised) {
      EXPECT_EQ(std::count(services.memory.begin(), services.memory.end(), untouched),
                static_cast<std::ptrdiff_t>(services.memory.size()))
          << "nothing cut into the buffer";
    }
  }
  // There is no fixture here to empty the rack, so the test does it for whatever runs next in the
  // process.
  sim::rack::instance().reset();
}

}  // namespace
