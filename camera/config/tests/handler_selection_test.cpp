/*
 * Runs one handler through a sequence of configuration selections and checks what is current after
 * each. The fixture loads three modes, one with tables, one without and one taken as stored; each
 * step then names a uid, whether it must be calibrated, and the expected outcome.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "config/configuration_handler.h"
#include "uid_named_handler.h"

namespace tessera {
namespace {

using testing::list_mode;

constexpr const char* not_calibrated =
    "the configuration name exists, but is not calibrated, and you requested calibrated_only configurations";

// Builds a list entry that counts as calibrated without having tables.
list_mode taken_as_stored(std::uint32_t uid) {
  list_mode mode(uid);
  mode.take_as_stored = true;
  return mode;
}

// Steps depend on their order: for a refused one, `current` repeats what the step before it left.
struct selection_step {
  std::uint32_t uid;
  bool calibrated_only;
  bool selected;
  std::int32_t code;
  const char* message;
  std::uint32_t current;  // after the step; `no_uid` for none
};

class handler_selection : public testing::uid_named_handler {};

// One handler through a run of selections: a refused one keeps whatever was
// current before, none at first.
TEST_F(handler_selection, selects_held_uids_and_refuses_the_rest) {
  // Leaves 0x0F02 as the held but uncalibrated mode, which is refused or accepted depending on
  // calibrated_only.
  calibration_.has_tables_for_uid = [](std::uint32_t uid) { return uid == 0x0F01; };
  ASSERT_TRUE(load({list_mode(0x0F01), list_mode(0x0F02), taken_as_stored(0xE000)}));
  EXPECT_FALSE(handler_->has_current_configuration());
  EXPECT_EQ(handler_->current_uid(), no_uid);
  EXPECT_EQ(handler_->current_configuration_info(), nullptr);

  const std::vector<selection_step> steps{
      {0x0F02, true, false, -1, not_calibrated, no_uid},
      {0x0F03, false, false, -1, "invalid configuration name", no_uid},
      {0x0F02, false, true, 0, "success", 0x0F02},
      {0x0F03, false, false, -1, "invalid configuration name", 0x0F02},
      {0x0F01, true, true, 0, "success", 0x0F01},
      {0x0F02, true, false, -1, not_calibrated, 0x0F01},
      {no_uid, false, false, -1, "invalid configuration name", 0x0F01},
      // A mode taken as stored counts as calibrated.
      {0xE000, true, true, 0, "success", 0xE000},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::Message() << std::hex << "uid 0x" << step.uid << " calibrated only " << step.calibrated_only);
    // Starts with values no step expects, so a success must write its code and message too.
    tq720_error_details_t error{1, "untouched"};
    EXPECT_EQ(handler_->select_configuration(step.uid, step.calibrated_only, &error), step.selected);
    EXPECT_EQ(error.code, step.code);
    EXPECT_STREQ(error.message, step.message);
    EXPECT_EQ(handler_->current_uid(), step.current);
    EXPECT_EQ(handler_->has_current_configuration(), step.current != no_uid);
    if (step.current != no_uid) {
      // The same record by address, whereas the configuration below is compared by value.
      EXPECT_EQ(handler_->current_configuration_info(), &handler_->configuration_info_for_uid(step.current));
      EXPECT_TRUE(handler_->current_configuration() == handler_->configuration_for_uid(step.current));
    }
  }
}

}  // namespace
}  // namespace tessera
