/*
 * Drives the camera's C entry points to check which configurations a caller may select, fetch or
 * list, and which uid a mode and frame rate lead to. Property 4 decides what counts: at 1 an
 * uncalibrated mode is refused, at 0 it is accepted like a calibrated one. The selection tests
 * compare each answer with the state held by the camera's handler. The uid lookup at the end runs
 * from a table of families and leaves property 4 alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tessera/testing/camera_fixture.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using testing::camera_fixture;
using testing::error_record;

constexpr const char* calibrated_only_text =
    "the configuration name exists, but is not calibrated, and you requested calibrated_only configurations";

// What an entry answers: its code and text.
struct answer {
  std::int32_t code;
  const char* text;
};

// Code 0 has to go with a true result, and the text is compared on success too. The record comes
// in by reference, so a call made in the same argument list has filled it before the body reads
// it.
void expect_answer(bool result, const error_record& error, const answer& expected) {
  EXPECT_EQ(result, expected.code == 0);
  EXPECT_EQ(error.code, expected.code);
  EXPECT_EQ(error.text(), expected.text);
}

class configuration_selection : public camera_fixture {
 protected:
  // Copies the uids out before the list is released, so the result does not depend on the list's
  // memory. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  static std::vector<std::uint32_t> listed_uids(tq720_handle* handle) {
    tq720_configuration_info_t** list = nullptr;
    std::uint64_t count = 0;
    error_record error;
    EXPECT_TRUE(tq720_get_configuration_list(handle, &list, &count, &error)) << error.text();
    std::vector<std::uint32_t> uids;
    for (std::uint64_t i = 0; i < count; ++i) uids.push_back(list[i]->uid);
    EXPECT_TRUE(tq720_release_pointer(list));
    return uids;
  }
};

TEST_F(configuration_selection, a_camera_without_calibrated_modes_starts_without_a_current_configuration) {
  // The capture has to exist before create, because the warning is logged while the camera is
  // being made.
  testing::log_capture log;
  auto* handle = create("tq590a", "tq590a_no_calibration");
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(log.contains(spdlog::level::warn, "failed to set default configuration uid"));
  EXPECT_FALSE(camera(handle).handler().has_current_configuration());
}

TEST_F(configuration_selection, selects_only_held_and_permitted_configurations) {
  struct selection_case {
    const char* image;
    std::uint32_t calibrated_only;
    std::uint32_t uid;
    answer expected;
  };
  // 0x5902 is tried three ways: uncalibrated and refused, uncalibrated but permitted, and
  // calibrated. 0x1234 is not held at all and gets a different text.
  const selection_case cases[] = {
      {"tq590a_good", 1, 0x1234, {-1, "invalid configuration name"}},
      {"tq590a_no_calibration", 1, 0x5902, {-1, calibrated_only_text}},
      {"tq590a_no_calibration", 0, 0x5902, {0, "success"}},
      {"tq590a_good", 1, 0x5902, {0, "success"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.image) + " uid " + std::to_string(row.uid));
    auto* handle = create("tq590a", row.image);
    ASSERT_NE(handle, nullptr);
    auto& camera = camera_fixture::camera(handle);
    camera.properties().store(4, row.calibrated_only);
    // Taken after the property is stored and before the call, so that a refused selection can be
    // shown to leave the current uid alone.
    const std::uint32_t before = camera.handler().current_uid();
    error_record error;
    expect_answer(tq720_set_configuration_uid(handle, row.uid, &error), error, row.expected);
    EXPECT_EQ(camera.handler().current_uid(), row.expected.code == 0 ? row.uid : before);
    destroy(handle);
  }
}

TEST_F(configuration_selection, the_current_configuration_is_restored_only_when_uncalibrated_modes_count) {
  auto* handle = create("tq590a", "tq590a_no_calibration");
  ASSERT_NE(handle, nullptr);
  auto& camera = camera_fixture::camera(handle);
  const char* reset_warning = "current configuration was not set, reset configuration uid [5901]";

  // Starts as a valid pointer so that the null check below proves the failed call cleared it.
  const tq720_configuration_info_t* current = &camera.frame_configuration();
  error_record error;
  EXPECT_FALSE(tq720_get_current_configuration(handle, &current, &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "current_configuration was not valid");
  EXPECT_EQ(current, nullptr);

  // With uncalibrated modes permitted, the same call falls back to 0x5901, the first uid of this
  // image's list, and warns about it.
  camera.properties().store(4, 0);
  testing::log_capture log;
  ASSERT_TRUE(tq720_get_current_configuration(handle, &current, &error)) << error.text();
  EXPECT_TRUE(log.contains(spdlog::level::warn, reset_warning));
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->uid, 0x5901u);
  // The addresses are compared, not the contents: the caller gets the handler's own record.
  EXPECT_EQ(current, camera.handler().current_configuration_info());

  // Without the clear, the first call's warning would still be found. The second call finds a
  // current configuration and has nothing to reset.
  log.clear();
  ASSERT_TRUE(tq720_get_current_configuration(handle, &current, &error));
  EXPECT_EQ(current->uid, 0x5901u);
  EXPECT_FALSE(log.contains(spdlog::level::warn, reset_warning));
}

TEST_F(configuration_selection, the_list_holds_only_calibrated_modes_when_asked) {
  auto* handle = create("tq590a", "tq590a_no_calibration");
  ASSERT_NE(handle, nullptr);
  auto& camera = camera_fixture::camera(handle);
  // A list without entries is still a successful answer; listed_uids checks the return value.
  EXPECT_TRUE(listed_uids(handle).empty());
  camera.properties().store(4, 0);
  EXPECT_EQ(listed_uids(handle), (std::vector<std::uint32_t>{0x5901, 0x5902}));

  tq720_configuration_info_t** list = nullptr;
  std::uint64_t count = 0;
  error_record error;
  // The C entry answers a null list or count with -3, while a null list handed straight to the
  // camera gives -1 and another text.
  EXPECT_FALSE(tq720_get_configuration_list(handle, nullptr, &count, &error));
  EXPECT_EQ(error.code, -3);
  EXPECT_EQ(error.text(), "Null pointer was passed as an argument.");
  EXPECT_FALSE(tq720_get_configuration_list(handle, &list, nullptr, &error));
  EXPECT_EQ(error.code, -3);
  EXPECT_FALSE(camera.get_configuration_list(nullptr, &count, &error)) << "a direct caller gets the camera's refusal";
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "invalid argument");
}

struct mode_row {
  const char* family;
  std::uint32_t mode;
  std::uint32_t frames_per_second;
  answer expected;
  std::uint32_t uid;
};

class uid_for_mode : public camera_fixture, public ::testing::WithParamInterface<mode_row> {};

TEST_P(uid_for_mode, answers_from_the_family_table) {
  const auto& row = GetParam();
  auto* handle = create(row.family);
  ASSERT_NE(handle, nullptr);
  // A marker value: rows that are refused expect 0xDEAD back, which shows that a failed lookup
  // does not write the output.
  std::uint32_t uid = 0xDEAD;
  error_record error;
  expect_answer(tq720_get_uid_for_mode(handle, row.mode, row.frames_per_second, &uid, &error), error, row.expected);
  EXPECT_EQ(uid, row.uid);
}

// The frame rate is part of the key: tq280 mode 1 gives 0xEE03 at 15 and 0xEE04 at 60. A known
// mode at an unlisted rate and an unknown mode fail with different texts.
INSTANTIATE_TEST_SUITE_P(families, uid_for_mode,
                         ::testing::Values(mode_row{"tq720a", 0, 30, {0, "success"}, 0x0F01},
                                           mode_row{"tq720a", 1, 30, {0, "success"}, 0x1000},
                                           mode_row{"tq720a", 0, 15, {-1, "invalid fps for mode 1"}, 0xDEAD},
                                           mode_row{"tq720a", 2, 30, {-1, "invalid mode uid"}, 0xDEAD},
                                           mode_row{"tq280", 1, 15, {0, "success"}, 0xEE03},
                                           mode_row{"tq280", 1, 60, {0, "success"}, 0xEE04},
                                           mode_row{"tq280", 0, 30, {-1, "invalid mode uid"}, 0xDEAD},
                                           mode_row{"tq590a", 1, 30, {-1, "invalid mode uid"}, 0xDEAD}));

}  // namespace
}  // namespace tessera
