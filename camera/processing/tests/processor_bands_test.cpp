#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dual_frequency_fixture.h"
#include "processing/aligned_plane.h"
#include "processing/band_pool.h"
#include "processing/processing_threads.h"
#include "tsfilter.h"

// Row bands on worker threads give the single thread's bits: every frame
// of process() of both processors (outputs and result, over frames that
// carry temporal state), and the filter library's anisotropic diffusion on
// its own, at 1, 2, 3 and 8 workers, with odd heights and heights below
// the number of workers.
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

// The diffusion alone, in the context's own form, over frames that carry
// the past planes: the runner's bands against one band.
struct diffusion_run {
  std::vector<float> i;
  std::vector<float> q;

  bool operator==(const diffusion_run&) const = default;
};

std::vector<diffusion_run> diffusion_frames(std::int32_t workers, std::int32_t width, std::int32_t height,
                                            std::int32_t spatial_passes, std::int32_t temporal_passes) {
  band_pool pool(workers);
  auto* context = tsfilter_context_create();
  tsfilter_context_set_size(context, width, height);
  tsfilter_context_set_band_runner(context, pool.runner());
  auto* state = tsfilter_anisotropic_diffusion_create(context);
  const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<diffusion_run> frames;
  for (int frame = 0; frame < band_frames; ++frame) {
    aligned_plane<float> in_i, in_q, out_i, out_q;
    for (auto* plane : {&in_i, &in_q, &out_i, &out_q}) plane->resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      // Smooth areas, edges and pass-through pixels, changing per frame.
      const auto x = static_cast<float>(k % static_cast<std::size_t>(width));
      const bool pass_through = (k * 7 + static_cast<std::size_t>(frame) * 13) % 29 == 0;
      in_i.data()[k] = pass_through ? 32766.0f
                                    : 100.0f * std::sin(0.3f * x + static_cast<float>(frame)) +
                                          static_cast<float>(k % 5);
      in_q.data()[k] = x < static_cast<float>(width) / 2 ? 40.0f + static_cast<float>(k % 3) : -300.0f;
    }
    EXPECT_EQ(tsfilter_anisotropic_diffusion_filter(state, in_i.data(), in_q.data(), out_i.data(), out_q.data(),
                                                    spatial_passes, temporal_passes, 0.05f, 5.0f, 0.01f, 1.0f),
              TSFILTER_SUCCESS);
    frames.push_back({{out_i.data(), out_i.data() + n}, {out_q.data(), out_q.data() + n}});
  }
  tsfilter_anisotropic_diffusion_destroy(state);
  tsfilter_context_destroy(context);
  return frames;
}

TEST(dual_frequency_pipeline_bands, anisotropic_diffusion_alone_is_the_one_band_result) {
  struct shape {
    std::int32_t width, height, spatial, temporal;
  };
  for (const auto& s : {shape{32, 9, 7, 1}, shape{64, 4, 2, 2}, shape{48, 13, 0, 3}, shape{16, 5, 3, 0},
                        shape{20, 7, 2, 1}, shape{32, 3, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height << ", passes " << s.spatial << " + "
                                      << s.temporal);
    const auto single = diffusion_frames(1, s.width, s.height, s.spatial, s.temporal);
    for (const std::int32_t workers : band_worker_counts) {
      EXPECT_TRUE(diffusion_frames(workers, s.width, s.height, s.spatial, s.temporal) == single)
          << workers << " workers";
    }
  }
}

TEST(processing_threads, the_default_leaves_one_processor_and_stops_at_four) {
  for (const auto& [cpus, workers] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2},
                                      std::pair{5, 4}, std::pair{6, 4}, std::pair{64, 4}}) {
    EXPECT_EQ(default_processing_threads(cpus), workers) << cpus;
  }
}

TEST(processing_threads, only_whole_numbers_from_one_to_the_limit_are_taken) {
  EXPECT_EQ(parse_processing_threads("1"), 1);
  EXPECT_EQ(parse_processing_threads("3"), 3);
  EXPECT_EQ(parse_processing_threads("64"), 64);
  for (const char* bad : {"", "0", "-2", "65", "4x", " 4", "four", "2.5", "99999999999"}) {
    EXPECT_EQ(parse_processing_threads(bad), std::nullopt) << '"' << bad << '"';
  }
}

TEST(band_pool, covers_every_row_once_whatever_the_rows_and_workers) {
  for (const std::int32_t workers : {1, 2, 3, 8}) {
    band_pool pool(workers);
    EXPECT_EQ(pool.workers(), workers);
    for (const std::int32_t rows : {0, 1, 2, 7, 8, 9, 480}) {
      std::vector<std::int32_t> seen(static_cast<std::size_t>(rows), 0);
      pool.run(rows, [&](std::int32_t, std::int32_t first, std::int32_t end) {
        for (std::int32_t r = first; r < end; ++r) ++seen[static_cast<std::size_t>(r)];
      });
      EXPECT_EQ(seen, std::vector<std::int32_t>(static_cast<std::size_t>(rows), 1)) << workers << " " << rows;
    }
  }
}

}  // namespace
}  // namespace tessera::testing
