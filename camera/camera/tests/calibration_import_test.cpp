/*
 * Exercises importing raw calibration bytes through the C entry, with both accepted and refused
 * input. One module image supplies the bytes and a camera created on another image receives them.
 * After each import the tests compare the stored bytes, the current uid and the calibrated flags
 * of the listed records with what they were before. Listing goes through a helper that changes
 * property 4, so the order of listing and importing matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tessera/testing/camera_fixture.h"

namespace tessera {
namespace {

using bytes = std::vector<std::uint8_t>;
using testing::camera_fixture;
using testing::error_record;

class calibration_import : public camera_fixture {
 protected:
  // The calibration record a module of `image` carries.
  bytes calibration_of(const char* image) {
    auto* handle = create("tq590a", image);
    const bytes raw = raw_calibration(handle);
    destroy(handle);
    return raw;
  }

  // The whole list with the records' calibrated flags; the array is released.
  static std::vector<tq720_configuration_info_t*> whole_list(tq720_handle* handle) {
    // Property 4 limits the list to calibrated configurations, so it is stored as 0 here to get
    // the others too. It stays 0 on this camera after the call.
    camera(handle).properties().store(4, 0);
    tq720_configuration_info_t** list = nullptr;
    std::uint64_t count = 0;
    EXPECT_TRUE(tq720_get_configuration_list(handle, &list, &count, nullptr));
    // Copies the pointers before the array is released. The records they point to are not released
    // with it and are read later by the tests.
    std::vector<tq720_configuration_info_t*> records(list, list + count);
    tq720_release_pointer(list);
    return records;
  }
};

TEST_F(calibration_import, relists_in_place_with_the_new_calibrated_flags) {
  const bytes calibrated = calibration_of("tq590a_good");
  auto* handle = create("tq590a", "tq590a_no_calibration");
  ASSERT_NE(handle, nullptr);
  const auto records = whole_list(handle);
  ASSERT_EQ(records.size(), 2u);
  const tq720_intrinsics_t* lens = records[0]->intrinsics;
  const char* name = records[0]->name;
  for (const auto* record : records) EXPECT_FALSE(record->is_calibrated);

  error_record error;
  ASSERT_TRUE(tq720_set_raw_calibration_data(handle, calibrated.data(), calibrated.size(), &error)) << error.text();
  EXPECT_EQ(error.text(), "success");
  EXPECT_EQ(raw_calibration(handle), calibrated);
  // The records handed out before are the records of the new list.
  EXPECT_EQ(whole_list(handle), records);
  // Reads through the pointers taken before the import, so the flags must have changed inside the
  // same records.
  for (const auto* record : records) EXPECT_TRUE(record->is_calibrated);
  EXPECT_EQ(records[0]->intrinsics, lens);
  EXPECT_FLOAT_EQ(lens->fx, 238.0f);
  EXPECT_STREQ(records[0]->name, name);
}

TEST_F(calibration_import, refuses_bytes_that_are_no_calibration_and_changes_nothing) {
  auto* handle = create("tq590a", "tq590a_good");
  ASSERT_NE(handle, nullptr);
  const bytes before = raw_calibration(handle);
  const std::uint32_t current = camera(handle).handler().current_uid();
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 generator(17);
  bytes random(before.size());
  for (auto& byte : random) byte = static_cast<std::uint8_t>(generator());
  // Four bytes end inside the six-byte header: "MP" and only half of the 32-bit length.
  bytes no_payload(before.begin(), before.begin() + 4);

  for (const auto& refused : {random, no_payload, bytes{}}) {
    error_record error;
    EXPECT_FALSE(tq720_set_raw_calibration_data(handle, refused.data(), refused.size(), &error));
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.text(), "failed to import calibration");
    EXPECT_EQ(raw_calibration(handle), before);
    EXPECT_EQ(camera(handle).handler().current_uid(), current);
    for (const auto* record : whole_list(handle)) EXPECT_TRUE(record->is_calibrated);
  }
}

TEST_F(calibration_import, refuses_a_calibration_that_leaves_the_current_mode_unpermitted_and_changes_nothing) {
  const bytes uncalibrated = calibration_of("tq590a_no_calibration");
  auto* handle = create("tq590a", "tq590a_good");
  ASSERT_NE(handle, nullptr);
  // The refusal depends on property 4 being 1. That is why whole_list, which sets it to 0, is
  // called only after the import.
  ASSERT_EQ(camera(handle).properties().value(4), 1u);
  const bytes before = raw_calibration(handle);
  const std::uint32_t current = camera(handle).handler().current_uid();
  error_record error;
  EXPECT_FALSE(tq720_set_raw_calibration_data(handle, uncalibrated.data(), uncalibrated.size(), &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(),
            "the configuration name exists, but is not calibrated, and you requested calibrated_only configurations");
  EXPECT_EQ(raw_calibration(handle), before);
  EXPECT_EQ(camera(handle).handler().current_uid(), current);
  for (const auto* record : whole_list(handle)) EXPECT_TRUE(record->is_calibrated);
}

}  // namespace
}  // namespace tessera
