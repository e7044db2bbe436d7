/*
 * Unpacks a real calibration record, applies one edit to its msgpack tree, frames it again and
 * imports the result. The edits are closures that look up map entries by integer key and change
 * the tree in place. One test runs them in turn on a single camera, and after each refusal it
 * streams a frame to show that the depth has not moved. A last import of an unedited record shows
 * that the reframing itself is not what gets refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include <msgpack.hpp>

#include "config/record_keys.h"
#include "depth_streaming_fixture.h"

// Calibration records whose lens or modes cannot serve the streaming mode:
// each import is refused, and the camera keeps its calibration whole, so
// depth stays what it was.
namespace tessera::testing {
namespace {

using bytes = std::vector<std::uint8_t>;
using namespace streaming_modes;
namespace keys = record_keys::calibration;
constexpr std::size_t record_header_bytes = 6;  // "MP" and the 32-bit length

// The map entry of `key`, null when the map has none.
msgpack::object_kv* entry(msgpack::object& map, std::int32_t key) {
  // The object must be a map. The loop takes references, so the returned pointer leads into the
  // tree itself and a caller can overwrite the value there.
  for (auto& kv : std::span(map.via.map.ptr, map.via.map.size)) {
    if (kv.key.as<std::int32_t>() == key) return &kv;
  }
  return nullptr;
}

// The record with its payload changed by `edit`, framed again.
bytes edited(const bytes& record, const std::function<void(msgpack::object& root)>& edit) {
  // The handle owns the memory zone of the unpacked tree and must live until packing is done. The
  // root taken from it is a shallow copy whose nested maps still point into that zone.
  const auto handle = msgpack::unpack(reinterpret_cast<const char*>(record.data()) + record_header_bytes,
                                      record.size() - record_header_bytes);
  msgpack::object root = handle.get();
  edit(root);
  msgpack::sbuffer payload;
  msgpack::pack(payload, root);
  bytes framed{'M', 'P'};
  // Writes the length low byte first: 300 is 0x0000012C and becomes 2C 01 00 00. It is taken from
  // the new payload because an edit can change the size.
  for (int shift = 0; shift < 32; shift += 8) framed.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
  framed.insert(framed.end(), payload.data(), payload.data() + payload.size());
  return framed;
}

std::function<void(msgpack::object&)> set_lens(std::int32_t key, float value) {
  return [key, value](msgpack::object& root) {
    auto* lens = entry(root, keys::intrinsics);
    // A failed ASSERT leaves only this closure, so the caller would go on with a record that was
    // not edited.
    ASSERT_NE(lens, nullptr);
    auto* field = entry(lens->val, key);
    ASSERT_NE(field, nullptr);
    field->val = msgpack::object(value);
  };
}

std::function<void(msgpack::object&)> remove_lens(std::int32_t key) {
  return [key](msgpack::object& root) {
    auto* lens = entry(root, keys::intrinsics);
    ASSERT_NE(lens, nullptr);
    auto* field = entry(lens->val, key);
    ASSERT_NE(field, nullptr);
    // Must be a reference, or only a copy would shrink. The last entry overwrites the removed one
    // and the size drops by one: a, b, c without a becomes c, b.
    auto& map = lens->val.via.map;
    *field = map.ptr[map.size - 1];
    --map.size;
  };
}

// Every mode of the record moved to another uid: the current mode is no
// longer calibrated.
void move_every_mode(msgpack::object& root) {
  auto* modes = entry(root, keys::modes);
  ASSERT_NE(modes, nullptr);
  for (auto& mode : std::span(modes->val.via.array.ptr, modes->val.via.array.size)) {
    auto* uid = entry(mode, keys::mode_keys::uid);
    ASSERT_NE(uid, nullptr);
    // Flips bit 16, so 0x0F01 becomes 0x10F01. Each uid differs from its old value, and distinct
    // uids stay distinct.
    uid->val = msgpack::object(uid->val.as<std::uint32_t>() ^ 0x00010000u);
  }
}

struct refused_record {
  const char* name;
  std::function<void(msgpack::object&)> edit;
  const char* text;
};

using calibration_refusal = depth_streaming_fixture;
namespace lens = keys::intrinsics_keys;

TEST_F(calibration_refusal, keeps_the_calibration_and_the_depth_of_the_wall) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  // Each lens row breaks one value and expects the message for that value. The last row leaves the
  // lens intact, so it gets past the lens checks and is refused for the current mode instead.
  const std::vector<refused_record> records{
      {"fx NaN", set_lens(lens::focal_x, nan), "failed to import calibration: focal length fx is not finite and positive"},
      {"fy +inf", set_lens(lens::focal_y, inf), "failed to import calibration: focal length fy is not finite and positive"},
      {"fx 0", set_lens(lens::focal_x, 0.0f), "failed to import calibration: focal length fx is not finite and positive"},
      {"fy negative", set_lens(lens::focal_y, -500.0f),
       "failed to import calibration: focal length fy is not finite and positive"},
      {"cx -inf", set_lens(lens::centre_x, -inf), "failed to import calibration: centre cx is not finite"},
      {"k3 NaN", set_lens(lens::first_distortion + 2, nan),
       "failed to import calibration: a distortion coefficient is not finite"},
      {"fx removed", remove_lens(lens::focal_x),
       "failed to import calibration: focal length fx is not finite and positive"},
      {"modes moved", move_every_mode,
       "the configuration name exists, but is not calibrated, and you requested calibrated_only configurations"},
  };
  auto* handle = depth_camera("tq720a", "tq720a_single", vga_single);
  ASSERT_NE(handle, nullptr);
  show(wall(1000.0), {40.0f, 45.0f});
  const bytes before = raw_calibration(handle);
  const tq720_configuration_info_t* current = nullptr;
  ASSERT_TRUE(tq720_get_current_configuration(handle, &current, nullptr));
  // Copied by value, because the record behind the pointer could be rewritten by an import and
  // would then be compared with itself.
  const tq720_intrinsics_t lens_before = *current->intrinsics;
  ASSERT_GT(lens_before.fx, 0.0f);

  for (const auto& record : records) {
    SCOPED_TRACE(record.name);
    const bytes refused = edited(before, record.edit);
    error_record error;
    EXPECT_FALSE(tq720_set_raw_calibration_data(handle, refused.data(), refused.size(), &error));
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.text(), record.text);
    EXPECT_EQ(raw_calibration(handle), before);
    EXPECT_TRUE(current->is_calibrated);
    // Exact comparison is intended: a refused import must not touch these floats, so no tolerance
    // is needed.
    EXPECT_EQ(current->intrinsics->fx, lens_before.fx);
    EXPECT_EQ(current->intrinsics->fy, lens_before.fy);
    EXPECT_EQ(current->intrinsics->cx, lens_before.cx);
    // Each pass stops the camera again, so the next import also reaches a camera that is not
    // streaming.
    ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
    expect_wall(next_frame(handle), 1000.0, 2.0);
    ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
  }
  // The record, framed again unchanged, is still taken.
  const bytes same = edited(before, [](msgpack::object&) {});
  error_record error;
  EXPECT_TRUE(tq720_set_raw_calibration_data(handle, same.data(), same.size(), &error)) << error.text();
}

}  // namespace
}  // namespace tessera::testing
