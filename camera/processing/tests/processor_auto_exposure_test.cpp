// The auto-exposure slot the depth processors share, on a processor that
// holds an algorithm and nothing else.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "processing/processor.h"

namespace tessera {
namespace {

// A bare processor for the tests below. They call the inherited run_auto_exposure alone, so each
// override returns a fixed neutral value and no depth work runs.
class auto_exposure_holder final : public processor {
 public:
  explicit auto_exposure_holder(std::unique_ptr<auto_exposure> control) : processor({}) {
    // The control may be null. That gives the holder without an algorithm, which must answer with
    // a default exposure_decision.
    auto_exposure_ = std::move(control);
  }
  bool select_preset(const configuration_data_t&, std::uint64_t, std::int32_t, tq720_error_details_t*) override {
    return true;
  }
  bool configure(const configuration_data_t&, const calibration_entry&, const phasekit_intrinsics_t&,
                 const processing_properties&, std::span<const std::uint8_t>, tq720_error_details_t*) override {
    return true;
  }
  process_result process(const configuration_data_t&, const calibration_entry&, const std::uint8_t*,
                         const orla_meta_data&, const processing_properties&, std::int32_t,
                         tq720_error_details_t*) override {
    return {};
  }
  std::int32_t detect_blockage(const configuration_data_t&, const orla_meta_data&) override { return 0; }
  std::vector<ts_filter*> get_pre_filters() override { return {}; }
  std::vector<ts_filter*> get_filters() override { return {}; }
  bool get_binning_factors(std::int32_t&, std::int32_t&) override { return true; }
};

// 16x8 pixels of four 4-byte components, every tap 0: a dark frame (large
// enough that the saturation limit, 1.25 % of the image, is not 0).
configuration_data_t dark_mode() {
  configuration_data_t mode;
  mode.native_width = 16;
  mode.native_height = 8;
  mode.bytes_per_pixel = 4;
  mode.number_of_components = 4;
  mode.mode_meta.component_count = 4;
  mode.modulation_frequencies = {100.0f};
  mode.number_of_microframes = 1;
  mode.accumulation_size = 1;
  mode.phase_steps = {0, 1, 2, 3};
  // 4 components of 4 bytes over 16 x 8 pixels make 2048 bytes. The tests size their payload
  // vectors from this field, so it has to grow with the dimensions above. With 128 pixels the 1.25
  // % limit is 1.6 pixels.
  mode.payload_size = 4 * 4 * 16 * 8;
  mode.region_of_interest = {0, 0, 16, 8};
  mode.auto_exposure_parameters.algo_id = 0;
  mode.auto_exposure_parameters.roi = {0, 0, 16, 8};
  return mode;
}

// Sets the exposure the frame was taken with, which is the starting point for the next decision.
// The other fields keep their defaults.
orla_meta_data exposed(std::int32_t exposure) {
  orla_meta_data meta;
  meta.extra_data.exposure = exposure;
  return meta;
}

// The frame is dark, so the exposure has to rise by one rung, from 500 to 600. The list's middle
// entry, 450, is not a rung: the ladder is spread evenly between the ends 100 and 900 in steps of
// 100.
TEST(ProcessorAutoExposure, TheHeldAlgorithmJudgesOnTheListsRange) {
  const auto mode = dark_mode();
  const std::vector<std::uint8_t> payload(mode.payload_size, 0);
  auto_exposure_holder holder(create_auto_exposure(mode));
  const std::vector<std::int32_t> list{100, 450, 900};  // the ladder 100, 200, ... 900
  EXPECT_EQ(holder.run_auto_exposure(mode, payload.data(), exposed(500), mode.auto_exposure_parameters, list),
            (exposure_decision{true, 600}));
}

// Each case takes away one condition and expects the default decision, while the exposure of 500
// and the dark payload stay the same.
TEST(ProcessorAutoExposure, AnswersNothingWithoutAnAlgorithmAListOrAnAcceptedMode) {
  const auto mode = dark_mode();
  const std::vector<std::uint8_t> payload(mode.payload_size, 0);
  const std::vector<std::int32_t> list{100, 900};
  auto_exposure_holder without(nullptr);
  EXPECT_EQ(without.run_auto_exposure(mode, payload.data(), exposed(500), mode.auto_exposure_parameters, list),
            exposure_decision{});
  auto_exposure_holder holder(create_auto_exposure(mode));
  EXPECT_EQ(holder.run_auto_exposure(mode, payload.data(), exposed(500), mode.auto_exposure_parameters, {}),
            exposure_decision{});
  // The algorithm was created for the 4-byte mode, so this refusal has to come from the mode
  // passed to the call and not from creation.
  auto two_bytes = mode;
  two_bytes.bytes_per_pixel = 2;
  EXPECT_EQ(holder.run_auto_exposure(two_bytes, payload.data(), exposed(500), mode.auto_exposure_parameters, list),
            exposure_decision{});
  // A range narrower than the ladder's nine rungs.
  EXPECT_EQ(holder.run_auto_exposure(mode, payload.data(), exposed(500), mode.auto_exposure_parameters, {100, 105}),
            exposure_decision{});
}

}  // namespace
}  // namespace tessera
