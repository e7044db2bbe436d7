/*
 * Runs several threads against one camera handle, each repeating its own group of calls, and pulls
 * the module out while they work. Most results are ignored, because a refusal is a fair answer
 * once the module is gone. The test passes if the calls return, the threads can be joined and the
 * camera can still be destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "tessera/testing/camera_fixture.h"

namespace tessera {
namespace {

using testing::camera_fixture;

class camera_stress : public camera_fixture {};

// Each caller thread repeats one kind of operation; every answer is either
// a success or a documented refusal, never a crash or a race.
TEST_F(camera_stress, threads_mixing_operations_then_an_unplug_then_destroy) {
  auto* handle = create("tq720a", "tq720a_single");
  ASSERT_NE(handle, nullptr);
  // Both buffers are fetched before any thread starts. The threads only read them, so they need no
  // lock, and they are released after the last join.
  void* calibration = nullptr;
  std::uint64_t calibration_size = 0;
  ASSERT_TRUE(tq720_get_raw_calibration_data(handle, &calibration, &calibration_size, nullptr));
  void* user_data = nullptr;
  std::uint64_t user_data_size = 0;
  ASSERT_TRUE(tq720_get_raw_user_data(handle, &user_data, &user_data_size, nullptr));

  const std::vector<std::function<void()>> operations{
      [&] {
        std::uint32_t value = 0;
        tq720_set_property(handle, TQ720_PROPERTY_RADIAL_DEPTH, 1, nullptr);
        tq720_get_property(handle, TQ720_PROPERTY_RADIAL_DEPTH, &value, nullptr);
      },
      [&] {
        std::uint32_t value = 0;
        tq720_set_spi_register(handle, 0x10, 1, 0x0A, 1, nullptr);
        tq720_get_spi_register(handle, 0x90, 1, &value, 1, nullptr);
      },
      [&] {
        std::uint32_t value = 0;
        tq720_set_sensor_register(handle, 0x0810, 15, 0, 320, nullptr);
        tq720_get_sensor_register(handle, 0x0810, 15, 0, &value, nullptr);
      },
      [&] {
        char* serial = nullptr;
        // The string is released only when the call succeeded, since only then has one been handed
        // out.
        if (tq720_get_serial_number(handle, &serial, nullptr)) tq720_release_pointer(serial);
        tq720_set_raw_user_data(handle, static_cast<const std::uint8_t*>(user_data), user_data_size, nullptr);
      },
      [&] {
        // Writes back the camera's own record, so the import path runs under load while the
        // calibration stays the same.
        tq720_set_raw_calibration_data(handle, static_cast<const std::uint8_t*>(calibration), calibration_size,
                                       nullptr);
      },
      [&] {
        tq720_configuration_info_t** list = nullptr;
        std::uint64_t count = 0;
        if (tq720_get_configuration_list(handle, &list, &count, nullptr)) tq720_release_pointer(list);
        // Only the pointer: a calibration import on another thread may be
        // rewriting the record it points to.
        const tq720_configuration_info_t* current = nullptr;
        const bool answered = tq720_get_current_configuration(handle, &current, nullptr);
        // The pointer starts as null, so it must be set exactly when the call reports success,
        // also after the unplug.
        EXPECT_EQ(answered, current != nullptr);
      },
      [&] {
        // Switches away from the default uid and back, so each round asks for real changes of
        // configuration.
        tq720_set_configuration_uid(handle, 0x0F02, nullptr);
        tq720_set_configuration_uid(handle, 0x0F01, nullptr);
      },
  };
  // The unplug lands while the callers are half-way through their rounds.
  constexpr int rounds = 100;
  // Counts finished rounds over all threads. With 7 operations of 100 rounds, the wait below ends
  // at 350 of 700, and the rounds left over meet an unplugged module.
  std::atomic<int> done{0};
  std::vector<std::thread> callers;
  for (const auto& operation : operations) {
    // The reference refers to an element of `operations`, which outlives the threads. Each thread
    // therefore keeps its own operation after the loop has moved on.
    callers.emplace_back([&] {
      for (int round = 0; round < rounds; ++round) {
        operation();
        ++done;
      }
    });
  }
  while (done < rounds * static_cast<int>(operations.size()) / 2) std::this_thread::yield();
  sim::rack::instance().unplug(last_uri());
  // Joining must come before the releases and the destroy, because running threads still use the
  // buffers and the handle.
  for (auto& caller : callers) caller.join();
  tq720_release_pointer(calibration);
  tq720_release_pointer(user_data);
  destroy(handle);
}

}  // namespace
}  // namespace tessera
