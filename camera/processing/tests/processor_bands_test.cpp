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

constexpr std::int32_t band_worker_counts[] = {2, 3, 8};
constexpr int band_frames = 3;

// The bytes of every output plane and the result of each frame.
struct frame_record {
  process_result result;
  std::vector<std::vector<std::uint8_t>> planes;

  bool operator==(const frame_record&) const = default;
};

std::vector<std::vector<std::uint8_t>> output_bytes(const processor_output_t& output) {
  std::vector<std::vector<std::uint8_t>> planes;
  for (std::size_t k = 0; k < output.planes.size(); ++k) {
    // Confidence and the 16-bit planes come first, the float planes after.
    const std::size_t element = k <= processor_output_t::y_int16 ? 2 : 4;
    const auto* data = static_cast<const std::uint8_t*>(output.planes[k].data);
    planes.emplace_back(data, data == nullptr ? data : data + output.planes[k].count * element);
  }
  return planes;
}

struct band_mode {
  const char* name;
  bool dual;
  std::uint32_t width;
  std::uint32_t height;
  bool engines;
  std::uint32_t post_preset;  // 0: the mode's own
};

configuration_data_t configuration_of(const band_mode& mode) {
  auto configuration = mode.dual ? small_dual_mode(mode.width, mode.height)
                                 : hand_made_configuration({.width = mode.width, .height = mode.height});
  if (mode.post_preset != 0) configuration.tsfilter_preset_post = mode.post_preset;
  return configuration;
}

processing_properties properties_of(const band_mode& mode) {
  auto properties = depth_properties(true, true, true, false, mode.engines);
  properties.processing = mode.engines ? 1 : 0;
  return properties;
}

template <class Processor>
std::vector<frame_record> frames_on(std::int32_t workers, const band_mode& mode) {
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
  payload_request request;
  request.scene = wall_with_near_box(2000.0, 900.0);
  request.lens = pinhole_for(configuration);
  request.noise = {true, 5, 12.0, 0.0};
  for (int frame = 0; frame < band_frames; ++frame) {
    request.frame_number = static_cast<std::uint64_t>(frame);
    const auto payload = build_payload(configuration, request);
    const auto result =
        processor.process(configuration, calibration, payload.data(), frame_meta(480), properties, 0, nullptr);
    frames.push_back({result, output_bytes(*processor.output())});
  }
  return frames;
}

template <class Processor>
void expect_same_bits_at_every_worker_count(const band_mode& mode) {
  SCOPED_TRACE(mode.name);
  const auto single = frames_on<Processor>(1, mode);
  ASSERT_EQ(single.size(), static_cast<std::size_t>(band_frames));
  for (const auto& frame : single) EXPECT_EQ(frame.result, (process_result{true, 0}));
  for (const std::int32_t workers : band_worker_counts) {
    const auto banded = frames_on<Processor>(workers, mode);
    ASSERT_EQ(banded.size(), single.size()) << workers << " workers";
    for (std::size_t frame = 0; frame < single.size(); ++frame) {
      EXPECT_EQ(banded[frame].result, single[frame].result) << workers << " workers, frame " << frame;
      for (std::size_t plane = 0; plane < single[frame].planes.size(); ++plane) {
        EXPECT_TRUE(banded[frame].planes[plane] == single[frame].planes[plane])
            << workers << " workers, frame " << frame << ", plane " << plane;
      }
    }
  }
}

// Widths of 16s take the vector forms of the diffusion, the others the
// portable one.
TEST(dual_frequency_pipeline_bands, every_frame_is_the_single_thread_result) {
  const band_mode modes[] = {
      {"default presets, 64 x 37", true, 64, 37, true, 0},
      {"anisotropic post-filter, 160 x 61", true, 160, 61, true, test_preset::anisotropic},
      {"anisotropic post-filter, 60 x 7 (portable diffusion)", true, 60, 7, true, test_preset::anisotropic},
      {"default presets, 48 x 5", true, 48, 5, true, 0},
      {"engines off, 64 x 37", true, 64, 37, false, 0},
  };
  for (const auto& mode : modes) expect_same_bits_at_every_worker_count<dual_frequency_processor>(mode);
}

TEST(single_frequency_pipeline_bands, every_frame_is_the_single_thread_result) {
  const band_mode modes[] = {
      {"post-filter 1, 64 x 37", false, 64, 37, true, 1},
      {"anisotropic post-filter, 96 x 23", false, 96, 23, true, test_preset::anisotropic},
      {"anisotropic post-filter, 32 x 3", false, 32, 3, true, test_preset::anisotropic},
      {"engine off, 64 x 37", false, 64, 37, false, 0},
  };
  for (const auto& mode : modes) expect_same_bits_at_every_worker_count<single_frequency_processor>(mode);
}

}  // namespace
}  // namespace tessera::testing
