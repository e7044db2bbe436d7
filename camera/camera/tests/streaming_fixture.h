#pragma once

// Cameras that stream on simulated modules with the raw-frame processor.

#include <algorithm>
#include <string>
#include <string_view>

#include "sim/module.h"
#include "sim/rack.h"
#include "tessera/testing/camera_fixture.h"
#include "tq/clock.h"

namespace tessera::testing {

// Long enough in project time for any first frame of the fast clock, short
// enough that a missing frame fails the test instead of hanging it.
inline constexpr std::int32_t frame_timeout_ms = 10'000'000;

namespace streaming_modes {
inline constexpr std::uint32_t vga_single = 0x0F01;          // one large part a frame
inline constexpr std::uint32_t qvga_single = 0x0F02;         // the small everyday mode
inline constexpr std::uint32_t vga_dual = 0x1000;            // estimates its tap offset
inline constexpr std::uint32_t tq280_movable = 0xEE01;       // movable to its twin
inline constexpr std::uint32_t tq280_movable_twin = 0xEE04;  // same part size, 60 fps
inline constexpr std::uint32_t tq280_stored = 0xE000;        // take-as-stored
}  // namespace streaming_modes

class streaming_fixture : public camera_fixture {
 protected:
  // A camera on a new module of `family` in `uid` (0: the default mode),
  // handing out raw frames.
  tq720_handle* idle_camera(std::string_view family, std::uint32_t uid = 0, std::string_view image = {}) {
    auto* handle = create(family, image);
    if (handle == nullptr) return nullptr;
    error_record error;
    EXPECT_TRUE(tq720_set_property(handle, 8, 0, &error)) << error.text();
    if (uid != 0) {
      EXPECT_TRUE(tq720_set_configuration_uid(handle, uid, &error)) << error.text();
    }
    return handle;
  }
  tq720_handle* streaming_camera(std::string_view family, std::uint32_t uid = 0) {
    auto* handle = idle_camera(family, uid);
    if (handle == nullptr) return nullptr;
    error_record error;
    EXPECT_TRUE(tq720_start(handle, &error)) << error.text();
    return handle;
  }
  sim::module& last_module() const { return *module(last_uri()); }
  void unplug_last() const { ASSERT_TRUE(sim::rack::instance().unplug(last_uri())); }

  // Slower than the camera fixture's clock: the part time-out (10 s of
  // project time, 2 s of real time) must outlast generating a large frame on
  // a busy machine under a sanitizer.
  tq::clock::scoped_scale streaming_clock_{0.2};

  // Whether the last module's journal holds a write to its power registers.
  bool power_written() const {
    const auto transfers = last_module().journal().transfers();
    return std::any_of(transfers.begin(), transfers.end(), is_power_write);
  }
  static bool is_power_write(const sim::transfer_record& transfer) {
    return transfer.command == sim::command::write && (transfer.apb_address == sim::bridge::power_register ||
                                                       transfer.apb_address == sim::bridge::power_register_2);
  }

  // The timestamp spacing of two frames in a row, per frame id, in
  // microseconds.
  static std::int64_t frame_spacing_us(tq720_handle* handle) {
    // A failed call leaves no frame to read: report it and give no spacing.
    const tq720_frame_t* frame = nullptr;
    if (!tq720_get_last_frame(handle, &frame, frame_timeout_ms, nullptr)) {
      ADD_FAILURE() << "no first frame";
      return 0;
    }
    const auto first = static_cast<std::int64_t>(frame->timestamp);
    const std::uint32_t first_id = frame->frame_id;
    if (!tq720_get_last_frame(handle, &frame, frame_timeout_ms, nullptr)) {
      ADD_FAILURE() << "no second frame";
      return 0;
    }
    return (static_cast<std::int64_t>(frame->timestamp) - first) / (frame->frame_id - first_id);
  }

  static void expect_answer(const error_record& error, std::int32_t code, const std::string& text) {
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.text(), text);
  }
};

}  // namespace tessera::testing
