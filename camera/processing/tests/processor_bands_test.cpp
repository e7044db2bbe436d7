/*
 * Runs the same synthetic frames through a processor with one worker and again with several, and
 * requires identical bytes in the output planes and identical results. A band_mode row describes a
 * case; from it come the configuration, the properties and the payloads, which are built once per
 * case and shared by the runs. Each run uses a fresh processor and feeds the frames in order, so
 * temporal state builds up the same way. The single-worker run is the reference and must itself
 * succeed before the others are compared with it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dual_frequency_fixture.h"

// Row bands on worker threads give the single thread's bits: every frame
// of process() of both processors (outputs and result, over frames that
// carry temporal state) at 1, 2, 3 and 8 workers, with odd heights and
// heights below the number of workers.
namespace tessera::testing {
namespace {

// Against the heights used below, such as 37, 5 and 3, these counts give uneven splits, and 8
// workers outnumber the rows of the smallest images.
constexpr std::int32_t band_worker_counts[] = {2, 3, 8};
// More than one frame is needed, because the first has no earlier frame to draw on and would not
// show a fault in carried state.
constexpr int band_frames = 3;

// The bytes of every output plane and the result of each frame.
struct frame_record {
  process_result result;
  std::vector<std::vector<std::uint8_t>> planes;

  bool operator==(const frame_record&) const = default;
};

// Copies the planes out as raw bytes, so a record does not depend on the processor's buffers after
// the next frame. Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ here, and
// equal NaN patterns match.
std::vector<std::vector<std::uint8_t>> output_bytes(const processor_output_t& output) {
  std::vector<std::vector<std::uint8_t>> planes;
  for (std::size_t k = 0; k < output.planes.size(); ++k) {
    // Confidence and the 16-bit planes come first, the float planes after.
    const std::size_t element = k <= processor_output_t::y_int16 ? 2 : 4;
    const auto* data = static_cast<const std::uint8_t*>(output.planes[k].data);
    // A plane without data becomes an empty vector instead of being skipped, so indices stay
    // aligned with the output's plane order. A full 64 x 37 plane gives 4736 bytes with 2-byte
    // elements and 9472 with floats.
    planes.emplace_back(data, data == nullptr ? data : data + output.planes[k].count * element);
  }
  return planes;
}

// One row of the mode tables. The rows fill it by position and leave out trailing fields, so a
// field inserted in the middle shifts the values of the existing rows; a new one belongs at the
// end, with a default.
struct band_mode {
  const char* name;
  bool dual;
  std::uint32_t width;
  std::uint32_t height;
  bool engines;
  std::uint32_t post_preset;  // 0: the mode's own
  // Outputs: x and y planes too, or radial depth (else depth along the axis).
  bool x_and_y = true;
  bool radial = false;
  // The per-pixel corrections of the processor parameters: colour
  // dependency, depth integration and confidence saturation filling.
  bool corrections = false;
  // Of a single-frequency mode: accumulated is two accumulations, iq_hdr
  // two microframes with IQ HDR on.
  two_frequency_layout layout = two_frequency_layout::plain;
  // A bright patch on a background too dark for depth: pixels with codes.
  bool dark_background = false;
  // Float depth planes too (else 16-bit ones alone).
  bool float_depth = true;
  // The outputs' region; empty: the whole image.
  roi_t region{};
};

// The two layouts change different things: accumulated raises the accumulation to 2, while iq_hdr
// needs both the second microframe and the enable flag in the processor parameters.
configuration_data_t single_configuration_of(const band_mode& mode) {
  mode_shape shape{.width = mode.width, .height = mode.height, .region = mode.region};
  if (mode.layout == two_frequency_layout::accumulated) shape.accumulation = 2;
  if (mode.layout == two_frequency_layout::iq_hdr) shape.microframes = 2;
  auto configuration = hand_made_configuration(shape);
  configuration.processor_parameters.accumulate_iq_hdr_enable = mode.layout == two_frequency_layout::iq_hdr;
  return configuration;
}

// Chooses the builder by kind and layout. The region reaches the single-frequency and the plain
// dual builders but not two_frequency_configuration, so a dual row with another layout must leave
// its region empty.
configuration_data_t configuration_of(const band_mode& mode) {
  auto configuration =
      !mode.dual ? single_configuration_of(mode)
      : mode.layout == two_frequency_layout::plain
          ? small_dual_mode(mode.width, mode.height, mode.region)
          : two_frequency_configuration(two_frequency_shape(mode.width, mode.height, pair_0x1000, mode.layout),
                                        mode.layout);
  // Zero keeps the preset the builder chose, so a row cannot ask for preset 0 itself.
  if (mode.post_preset != 0) configuration.tsfilter_preset_post = mode.post_preset;
  if (mode.corrections) {
    auto& parameters = configuration.processor_parameters;
    // Both the single and the dual control points are set, so this block serves either processor.
    parameters.color_dependency_correction_enable = true;
    // Offsets that change with the confidence over the scene's range.
    parameters.color_dependency_correction_control_points_single = {50.0f, 40.0f, 400.0f, 10.0f, 2000.0f, 0.0f};
    parameters.color_dependency_correction_control_points_dual_low = {50.0f, 40.0f, 400.0f, 10.0f, 2000.0f, 0.0f};
    parameters.color_dependency_correction_control_points_dual_high = {80.0f, -30.0f, 500.0f, 5.0f, 3000.0f, 0.0f};
    parameters.confidence_saturation_filling_enable = true;
    parameters.depth_integration_correction_enable = true;
    parameters.depth_integration_correction_slope = -0.01f;
  }
  return configuration;
}

// The engines flag drives two properties. It is passed on as filtering, and it also replaces the
// processing value of 1 that depth_properties sets.
processing_properties properties_of(const band_mode& mode) {
  auto properties = depth_properties(true, mode.float_depth, mode.x_and_y, mode.radial, mode.engines);
  properties.processing = mode.engines ? 1 : 0;
  return properties;
}

// The mode's frames as the module sends them; every worker count processes
// the same ones.
std::vector<std::vector<std::uint8_t>> payloads_of(const band_mode& mode) {
  const auto configuration = configuration_of(mode);
  payload_request request;
  request.scene = mode.dark_background ? patch_on_dark_background(2000.0) : wall_with_near_box(2000.0, 900.0);
  // The same lens goes to configure in frames_on, so the rays that built the scene are the ones
  // the processor assumes.
  request.lens = pinhole_for(configuration);
  request.noise = {true, 5, 12.0, 0.0};
  std::vector<std::vector<std::uint8_t>> payloads;
  for (int frame = 0; frame < band_frames; ++frame) {
    request.frame_number = static_cast<std::uint64_t>(frame);
    payloads.push_back(build_payload(configuration, request));
  }
  return payloads;
}

// Runs the payloads through a newly built processor and records each frame. A refused configure is
// reported and yields an empty list; as ADD_FAILURE does not stop the test, the callers check the
// size before they index.
template <class Processor>
std::vector<frame_record> frames_on(std::int32_t workers, const band_mode& mode,
                                    const std::vector<std::vector<std::uint8_t>>& payloads) {
  const auto configuration = configuration_of(mode);
  const auto properties = properties_of(mode);
  const auto calibration = calibration_with_errors(2, 2);
  Processor processor({}, workers);
  std::vector<frame_record> frames;
  if (!processor.configure(configuration, calibration, pinhole_for(configuration), properties,
                           test_presets_document(), nullptr)) {
    ADD_FAILURE() << "configure refused the mode";
    return frames;
  }
  for (const auto& payload : payloads) {
    const auto result =
        processor.process(configuration, calibration, payload.data(), frame_meta(1100), properties, 0, nullptr);
    // The output is copied before the next process call, since the processor goes on to work with
    // the following frame.
    frames.push_back({result, output_bytes(*processor.output())});
  }
  return frames;
}

// Takes the run with one worker as the reference. The Processor argument must fit the row's dual
// flag, because nothing here checks that they agree.
template <class Processor>
void expect_same_bits_at_every_worker_count(const band_mode& mode) {
  SCOPED_TRACE(mode.name);
  const auto payloads = payloads_of(mode);
  const auto single = frames_on<Processor>(1, mode, payloads);
  ASSERT_EQ(single.size(), static_cast<std::size_t>(band_frames));
  // Without this check, a mode that fails in the same way at each worker count would pass as
  // equal.
  for (const auto& frame : single) EXPECT_EQ(frame.result, (process_result{true, 0}));
  for (const std::int32_t workers : band_worker_counts) {
    const auto banded = frames_on<Processor>(workers, mode, payloads);
    ASSERT_EQ(banded.size(), single.size()) << workers << " workers";
    for (std::size_t frame = 0; frame < single.size(); ++frame) {
      EXPECT_EQ(banded[frame].result, single[frame].result) << workers << " workers, frame " << frame;
      for (std::size_t plane = 0; plane < single[frame].planes.size(); ++plane) {
        // Vector equality covers the length too, so a plane missing from one run is a mismatch.
        // Wrapping the comparison in EXPECT_TRUE keeps a failure message to the worker count,
        // frame and plane instead of dumping the bytes.
        EXPECT_TRUE(banded[frame].planes[plane] == single[frame].planes[plane])
            << workers << " workers, frame " << frame << ", plane " << plane;
      }
    }
  }
}

// Widths of 16s take the vector forms of the diffusion, the others the
// portable one.
TEST(dual_frequency_pipeline_bands, every_frame_is_the_single_thread_result) {
  // Height 37 divides by none of 2, 3 and 8, and heights 5 and 7 leave fewer rows than 8 workers.
  // In the cropped rows the region starts at an odd row, so output rows and image rows do not
  // share their numbering: with the region at (8, 3), output row 0 is image row 3.
  const band_mode modes[] = {
      {"default presets, 64 x 37", true, 64, 37, true, 0},
      {"anisotropic post-filter, 160 x 61", true, 160, 61, true, test_preset::anisotropic},
      {"anisotropic post-filter, 60 x 7 (portable diffusion)", true, 60, 7, true, test_preset::anisotropic},
      {"default presets, 48 x 5", true, 48, 5, true, 0},
      {"engines off, 64 x 37", true, 64, 37, false, 0},
      {"default presets, radial depth, corrections, 64 x 37", true, 64, 37, true, 0, false, true, true},
      {"engines off, depth only, corrections, 60 x 7", true, 60, 7, false, 0, false, false, true},
      {"engines off, radial depth, 48 x 5", true, 48, 5, false, 0, false, true},
      {"engines off, accumulated layout, 64 x 13", true, 64, 13, false, 0, true, false, false,
       two_frequency_layout::accumulated},
      {"default presets, IQ HDR layout, corrections, 64 x 13", true, 64, 13, true, 0, false, false, true,
       two_frequency_layout::iq_hdr},
      {"categorization, dark background, 64 x 37", true, 64, 37, true, test_preset::highly_reflective, true, false,
       false, two_frequency_layout::plain, true},
      {"engines off, 16-bit depth only, 64 x 37", true, 64, 37, false, 0, false, false, false,
       two_frequency_layout::plain, false, false},
      {"default presets, 16-bit depth cropped to 40 x 29 at (8, 3), 64 x 37", true, 64, 37, true, 0, false, false,
       false, two_frequency_layout::plain, false, false, {8, 3, 40, 29}},
      {"engines off, cropped to 60 x 5 at (2, 1), 64 x 7", true, 64, 7, false, 0, true, false, false,
       two_frequency_layout::plain, false, true, {2, 1, 60, 5}},
  };
  for (const auto& mode : modes) expect_same_bits_at_every_worker_count<dual_frequency_processor>(mode);
}

TEST(single_frequency_pipeline_bands, every_frame_is_the_single_thread_result) {
  // The rows have dual set to false, as single_frequency_processor requires. With height 3, the
  // split runs from one row per worker at 3 workers to more workers than rows at 8.
  const band_mode modes[] = {
      {"post-filter 1, 64 x 37", false, 64, 37, true, 1},
      {"anisotropic post-filter, 96 x 23", false, 96, 23, true, test_preset::anisotropic},
      {"anisotropic post-filter, 32 x 3", false, 32, 3, true, test_preset::anisotropic},
      {"engine off, 64 x 37", false, 64, 37, false, 0},
      {"post-filter 1, radial depth, corrections, 64 x 37", false, 64, 37, true, 1, false, true, true},
      {"engine off, depth only, corrections, 60 x 7", false, 60, 7, false, 0, false, false, true},
      {"categorization, dark background, 64 x 37", false, 64, 37, true, test_preset::highly_reflective, true, false,
       false, two_frequency_layout::plain, true},
      {"engine off, accumulated, 64 x 13", false, 64, 13, false, 0, true, false, false,
       two_frequency_layout::accumulated},
      {"post-filter 1, IQ HDR, corrections, 48 x 11", false, 48, 11, true, 1, false, false, true,
       two_frequency_layout::iq_hdr},
      {"engine off, 16-bit depth only, 64 x 37", false, 64, 37, false, 0, false, false, false,
       two_frequency_layout::plain, false, false},
      {"post-filter 1, cropped to 40 x 29 at (8, 3), 64 x 37", false, 64, 37, true, 1, true, false, false,
       two_frequency_layout::plain, false, true, {8, 3, 40, 29}},
  };
  for (const auto& mode : modes) expect_same_bits_at_every_worker_count<single_frequency_processor>(mode);
}

}  // namespace
}  // namespace tessera::testing
