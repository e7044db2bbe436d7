/*
 * A test fixture that drives a configuration load end to end: load() writes a bundle to a
 * temporary folder, builds a fresh handler on it and returns the loader's result. The meta reader
 * it passes looks at metas_ and throwing_ when called, so a test fills these before load() and
 * checks error_ afterwards.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tq/temp_folder.h>

#include "config/configuration_handler.h"
#include "handler_bundle.h"

namespace tessera::testing {

inline constexpr std::uint32_t tq720_id = 0x00200201;  // light source "laser"

// A 640 x 480 tq720 mode of one microframe at 30 frames per second.
inline mode_meta_data_t good_meta() {
  mode_meta_data_t meta;
  meta.uframe_count = 1;
  meta.component_count = 4;
  meta.hardware_width = 640;
  meta.hardware_height = 480;
  // Four components of 0.0075 s and one dead time of 0.0033333 s add up to 0.0333333 s, hence 30
  // frames per second.
  meta.modulation_frequencies = {61.2e6f, 61.2e6f, 61.2e6f, 61.2e6f};
  meta.phase_steps = {0, 90, 180, 270};
  meta.component_length = 0.0075f;
  meta.frame_dead_length = 0.0033333333f;
  meta.master_clock = 120e6f;
  meta.stream_type = 0;
  return meta;
}

// A bundle in a temporary folder whose sequence members name their uid; the
// meta reader answers each uid from `metas`.
class uid_named_handler : public ::testing::Test {
 protected:
  bool load(const std::vector<list_mode>& modes, std::vector<std::int32_t> region = {}) {
    write_list_bundle(folder_, tq720_id, modes, "laser", std::move(region));
    handler_ = std::make_unique<tq720_configuration_handler>(folder_.string());
    return handler_->load_configurations(reader(), calibration_, tq720_id, &error_);
  }

  sequence_meta_reader reader() {
    return [this](std::span<const std::uint8_t> bytes) {
      // The member's bytes are the uid as decimal text; text that is not a number throws here,
      // before throwing_ is looked at.
      const auto uid = static_cast<std::uint32_t>(std::stoul(std::string(bytes.begin(), bytes.end())));
      if (throwing_) {
        throw std::bad_cast();
      }
      const auto found = metas_.find(uid);
      // A uid without an entry reads as a good mode, so tests list only the exceptions.
      return found == metas_.end() ? std::pair{true, good_meta()} : std::pair{found->second.first, found->second.second};
    };
  }

  void expect_failure(std::int32_t code, const char* message) {
    EXPECT_EQ(error_.code, code);
    EXPECT_STREQ(error_.message, message);
  }

  // Declared before folder_, which is initialised from it.
  tq::testing::temp_folder temp_{"tq_handler"};
  const std::filesystem::path folder_ = temp_.path();
  std::map<std::uint32_t, std::pair<bool, mode_meta_data_t>> metas_;
  bool throwing_ = false;
  device_calibration calibration_;
  std::unique_ptr<tq720_configuration_handler> handler_;
  tq720_error_details_t error_{0, "untouched"};
};

}  // namespace tessera::testing
