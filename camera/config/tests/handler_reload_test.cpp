#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/configuration_handler.h"
#include "uid_named_handler.h"

namespace tessera {
namespace {

using testing::good_meta;
using testing::list_mode;
using testing::tq720_id;

// One load of the same three modes with a new lens and new tables.
struct load_step {
  const char* what;
  std::uint32_t refused;  // the mode whose meta data the reader refuses; 0 for none
  float focal;
  std::vector<std::uint32_t> tables;
  bool loaded;
  std::vector<std::uint32_t> held;        // uids after the load
  float focal_after;                      // of every held mode
  std::vector<std::uint32_t> calibrated;  // after the load
};

// Where a caller's pointers lead, taken when a mode first appears.
struct caller_view {
  const tq720_configuration_info_t* record;
  const tq720_intrinsics_t* intrinsics;
  const char* name;
};

class handler_reload : public testing::uid_named_handler {};

// Callers keep record, intrinsics and name pointers across loads: a complete
// load rewrites what they point to, a failed one leaves it as it was.
TEST_F(handler_reload, records_keep_their_addresses_and_change_only_with_a_complete_load) {
  const std::vector<list_mode> modes{list_mode(0x0F01), list_mode(0x0F02), list_mode(0x0F03)};
  testing::write_list_bundle(folder_, tq720_id, modes, "laser");
  handler_ = std::make_unique<tq720_configuration_handler>(folder_.string());

  const std::vector<load_step> steps{
      {"a first load failing at 0x0F03 keeps the modes before it", 0x0F03, 400, {}, false, {0x0F01, 0x0F02}, 400, {}},
      {"a reload failing at 0x0F03 leaves the held modes", 0x0F03, 500, {0x0F01}, false, {0x0F01, 0x0F02}, 400, {}},
      {"a complete reload rewrites them and adds the rest", 0, 500, {0x0F01}, true, {0x0F01, 0x0F02, 0x0F03}, 500,
       {0x0F01}},
      {"a reload failing at 0x0F02 changes nothing", 0x0F02, 600, {0x0F03}, false, {0x0F01, 0x0F02, 0x0F03}, 500,
       {0x0F01}},
  };
  std::map<std::uint32_t, caller_view> views;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    std::map<std::uint32_t, configuration_data_t> before;
    for (const auto uid : handler_->uids()) {
      before.emplace(uid, handler_->configuration_for_uid(uid));
    }
    metas_.clear();
    if (step.refused != 0) {
      metas_[step.refused] = {false, good_meta()};
    }
    calibration_.lens = {step.focal, step.focal, 319.5f, 239.5f, {}};
    calibration_.has_tables_for_uid = [tables = step.tables](std::uint32_t uid) {
      return std::find(tables.begin(), tables.end(), uid) != tables.end();
    };

    EXPECT_EQ(handler_->load_configurations(reader(), calibration_, tq720_id, &error_), step.loaded);
    expect_failure(step.loaded ? 0 : -1, step.loaded ? "success" : "failed to read meta data");
    ASSERT_EQ(handler_->uids(), step.held);
    for (const auto uid : step.held) {
      const auto& record = handler_->configuration_info_for_uid(uid);
      views.try_emplace(uid, caller_view{&record, record.intrinsics, record.name});
      const auto& view = views.at(uid);
      EXPECT_EQ(&record, view.record);
      EXPECT_EQ(view.record->intrinsics, view.intrinsics);
      EXPECT_EQ(view.record->name, view.name);
      EXPECT_EQ(view.name, "mode_" + std::to_string(uid));
      EXPECT_EQ(view.intrinsics->fx, step.focal_after);
      const bool calibrated = std::find(step.calibrated.begin(), step.calibrated.end(), uid) != step.calibrated.end();
      EXPECT_EQ(view.record->is_calibrated, calibrated);
      if (!step.loaded && before.contains(uid)) {
        EXPECT_TRUE(handler_->configuration_for_uid(uid) == before.at(uid));
      }
    }
    if (!handler_->has_current_configuration()) {
      ASSERT_TRUE(handler_->select_configuration(0x0F01, false, nullptr));
    }
    EXPECT_EQ(handler_->current_configuration_info(), views.at(0x0F01).record);
  }
}

}  // namespace
}  // namespace tessera
