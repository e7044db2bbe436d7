// What an export costs in hand-overs to the library's OpenNI2 threads: an
// export from an application thread hands its whole body over once, however
// many register transfers it makes; on a library thread it runs in place;
// the frame exports never hand over. The exports are linked into the test,
// so the hand-over count of the library is the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "device/library_threads.h"
#include "sim/rack.h"
#include "tq/clock.h"
#include "tq720.h"

namespace {

constexpr std::uint32_t width_register = 0x0810;
constexpr std::uint32_t tiny_mode = 0x0F02;
// Ten real seconds on the fixture's fast clock.
constexpr std::int32_t frame_wait_ms = 10'000'000;

std::string describe(const tq720_error_details_t& error) {
  return std::to_string(error.code) + " " + (error.message ? error.message : "");
}

// One tq720a camera through the C interface on a simulated module.
class hand_over : public testing::Test {
 protected:
  // The module is plugged before the library starts, and the null device lets create take the
  // first module it finds.
  void SetUp() override {
    uri_ = sim::rack::instance().plug("tq720a");
    tq720_error_details_t error{};
    ASSERT_TRUE(tq720_initialize(nullptr, nullptr, nullptr, nullptr, &error)) << describe(error);
    ASSERT_TRUE(tq720_create(&camera_, nullptr, nullptr, nullptr, &error)) << describe(error);
  }
  // Runs even when SetUp stopped at a failed assertion, hence the null check. The camera goes
  // before the library, and the rack is emptied last, when the library no longer uses its modules.
  void TearDown() override {
    if (camera_ != nullptr) tq720_destroy(camera_, nullptr);
    tq720_shutdown(nullptr);
    sim::rack::instance().reset();
  }

  // The module must still be plugged, because the result of find() is used directly.
  std::size_t transfers() const { return sim::rack::instance().find(uri_)->journal().transfer_count(); }

  // Lives as long as the fixture object, so the scale covers SetUp, the test body and TearDown.
  tq::clock::scoped_scale fast_clock_{0.001};
  std::string uri_;
  // Null means there is nothing to destroy. A test that destroys the camera itself must set this
  // back to null, or TearDown would destroy it again.
  tq720_handle* camera_ = nullptr;
};

// Exports that reach the module, several transfers each.
struct export_case {
  const char* name;
  std::function<bool(tq720_handle*, tq720_error_details_t*)> call;
};

// Two tests walk this table, so a row added here is checked both from an application thread and on
// a library thread.
const export_case module_exports[] = {
    {"get_sensor_register",
     [](tq720_handle* camera, tq720_error_details_t* error) {
       std::uint32_t value = 0;
       return tq720_get_sensor_register(camera, width_register, 15, 0, &value, error);
     }},
    {"set_sensor_register",
     [](tq720_handle* camera, tq720_error_details_t* error) {
       return tq720_set_sensor_register(camera, width_register, 15, 0, 96, error);
     }},
    {"get_spi_register",
     [](tq720_handle* camera, tq720_error_details_t* error) {
       std::uint32_t value = 0;
       return tq720_get_spi_register(camera, 0x80 | 0x20, 1, &value, 2, error);
     }},
    {"set_spi_register",
     [](tq720_handle* camera, tq720_error_details_t* error) {
       return tq720_set_spi_register(camera, 0x20, 1, 0xBEEF, 2, error);
     }},
};

TEST_F(hand_over, an_export_from_an_application_thread_hands_its_body_over_once) {
  for (const auto& row : module_exports) {
    SCOPED_TRACE(row.name);
    // Both counters are read as differences, since SetUp and the earlier rows have already added
    // to them.
    const auto transfers_before = transfers();
    const auto before = tessera::library_hand_overs();
    tq720_error_details_t error{};
    ASSERT_TRUE(row.call(camera_, &error)) << describe(error);
    EXPECT_EQ(tessera::library_hand_overs() - before, 1u);
    // This gives the single hand-over its meaning: had each transfer been handed over separately,
    // the count above would exceed 1.
    EXPECT_GT(transfers() - transfers_before, 1u);
  }
}

TEST_F(hand_over, an_export_on_a_library_thread_runs_in_place) {
  for (const auto& row : module_exports) {
    SCOPED_TRACE(row.name);
    // The results leave the lambda through these locals, which relies on run_on_library_thread
    // returning only after the body has run. The assertions then run on the test's own thread.
    std::uint64_t handed_over = 0;
    tq720_error_details_t error{};
    bool answered = false;
    tessera::run_on_library_thread([&] {
      // Both readings are taken inside the body, so whatever run_on_library_thread adds to get
      // here stays out of the difference.
      const auto before = tessera::library_hand_overs();
      answered = row.call(camera_, &error);
      handed_over = tessera::library_hand_overs() - before;
    });
    ASSERT_TRUE(answered) << describe(error);
    EXPECT_EQ(handed_over, 0u);
  }
}

TEST_F(hand_over, creating_and_destroying_hand_over_once_each) {
  tq720_error_details_t error{};
  // The camera from SetUp has to go first, because a module that already has a camera cannot be
  // given a second one.
  ASSERT_TRUE(tq720_destroy(camera_, &error)) << describe(error);
  camera_ = nullptr;

  tq720_device_t** list = nullptr;
  size_t count = 0;
  ASSERT_TRUE(tq720_get_device_list(&list, &count, &error)) << describe(error);
  ASSERT_EQ(count, 1u);

  auto before = tessera::library_hand_overs();
  EXPECT_TRUE(tq720_create(&camera_, list[0], nullptr, nullptr, &error)) << describe(error);
  EXPECT_EQ(tessera::library_hand_overs() - before, 1u);
  // Released before the fatal check on camera_, so the record and the list are given back even if
  // create failed.
  tq720_release_device(list[0]);
  tq720_release_device_list(list);
  ASSERT_NE(camera_, nullptr);

  before = tessera::library_hand_overs();
  EXPECT_TRUE(tq720_destroy(camera_, &error)) << describe(error);
  EXPECT_EQ(tessera::library_hand_overs() - before, 1u);
  camera_ = nullptr;
}

TEST_F(hand_over, a_frame_call_stays_on_the_callers_thread) {
  tq720_error_details_t error{};
  ASSERT_TRUE(tq720_set_configuration_uid(camera_, tiny_mode, &error)) << describe(error);
  ASSERT_TRUE(tq720_start(camera_, &error)) << describe(error);
  const tq720_frame_t* frame = nullptr;
  // Read after start, so that only the frame call lies between the two readings and the hand-overs
  // of the setup calls are not counted.
  const auto before = tessera::library_hand_overs();
  EXPECT_TRUE(tq720_get_last_frame(camera_, &frame, frame_wait_ms, &error)) << describe(error);
  EXPECT_EQ(tessera::library_hand_overs() - before, 0u);
  EXPECT_TRUE(tq720_stop(camera_, &error)) << describe(error);
}

}  // namespace
