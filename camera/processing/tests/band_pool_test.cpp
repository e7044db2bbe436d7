/*
 * Checks the worker pool and the thread-count rules around it. diffusion_frames builds identical
 * synthetic frames for any worker count, so a run with one worker is the reference that the
 * threaded runs must equal exactly. The thread-count tests go from the default for a given
 * processor number, through the text parser, to processing_threads itself, with
 * scoped_processing_threads setting and restoring the environment. The last test calls the pool
 * directly and counts visits to each row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "processing/aligned_plane.h"
#include "processing/band_pool.h"
#include "processing/processing_threads.h"
#include "tessera/testing/log_capture.h"
#include "tsfilter.h"

// The processors' worker pool: its bands cover every row once, the filter
// library's anisotropic diffusion run in them gives the one band's bits,
// and the worker count follows TQ_PROCESSING_THREADS or the processors the
// process may run on. Real threads: also run under ThreadSanitizer.
namespace tessera {
namespace {

// One worker is left out because it produces the reference.
constexpr std::int32_t pool_worker_counts[] = {2, 3, 8};
// More than one frame is needed for the temporal passes to have earlier planes to work on.
constexpr int diffusion_frame_count = 3;

// The diffusion alone, in the context's own form, over frames that carry
// the past planes: the runner's bands against one band.
struct diffusion_run {
  std::vector<float> i;
  std::vector<float> q;

  // Exact float comparison with no tolerance. A NaN never equals itself, so one in the output also
  // fails the test.
  bool operator==(const diffusion_run&) const = default;
};

std::vector<diffusion_run> diffusion_frames(std::int32_t workers, std::int32_t width, std::int32_t height,
                                            std::int32_t spatial_passes, std::int32_t temporal_passes) {
  // Declared before the context is created and destroyed after it, since the context holds the
  // pool's runner.
  band_pool pool(workers);
  auto* context = tsfilter_context_create();
  tsfilter_context_set_size(context, width, height);
  tsfilter_context_set_band_runner(context, pool.runner());
  // Created once outside the loop, so that it carries the past planes from frame to frame.
  auto* state = tsfilter_anisotropic_diffusion_create(context);
  const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<diffusion_run> frames;
  for (int frame = 0; frame < diffusion_frame_count; ++frame) {
    aligned_plane<float> in_i, in_q, out_i, out_q;
    for (auto* plane : {&in_i, &in_q, &out_i, &out_q}) plane->resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      // Smooth areas, edges and pass-through pixels, changing per frame.
      const auto x = static_cast<float>(k % static_cast<std::size_t>(width));
      // Marks about one pixel in 29 and moves the pattern with the frame: pixel 0 is marked in
      // frame 0, and pixel 23 in frame 1, as 23 * 7 + 13 = 174 = 6 * 29.
      const bool pass_through = (k * 7 + static_cast<std::size_t>(frame) * 13) % 29 == 0;
      in_i.data()[k] = pass_through ? 32766.0f
                                    : 100.0f * std::sin(0.3f * x + static_cast<float>(frame)) +
                                          static_cast<float>(k % 5);
      // Puts a sharp edge at mid-width: for width 32, columns 0 to 15 hold 40 to 42 and the rest
      // -300.
      in_q.data()[k] = x < static_cast<float>(width) / 2 ? 40.0f + static_cast<float>(k % 3) : -300.0f;
    }
    // EXPECT rather than ASSERT, because ASSERT needs a void function and would skip the cleanup
    // below.
    EXPECT_EQ(tsfilter_anisotropic_diffusion_filter(state, in_i.data(), in_q.data(), out_i.data(), out_q.data(),
                                                    spatial_passes, temporal_passes, 0.05f, 5.0f, 0.01f, 1.0f),
              TSFILTER_SUCCESS);
    frames.push_back({{out_i.data(), out_i.data() + n}, {out_q.data(), out_q.data() + n}});
  }
  // The state was created from the context, so it goes first.
  tsfilter_anisotropic_diffusion_destroy(state);
  tsfilter_context_destroy(context);
  return frames;
}

TEST(band_pool, the_anisotropic_diffusion_in_bands_is_the_one_band_result) {
  struct shape {
    std::int32_t width, height, spatial, temporal;
  };
  // The shapes include zero spatial or zero temporal passes, a width of 20 that is no multiple of
  // 8, and images with fewer rows than the 8 workers.
  for (const auto& s : {shape{32, 9, 7, 1}, shape{64, 4, 2, 2}, shape{48, 13, 0, 3}, shape{16, 5, 3, 0},
                        shape{20, 7, 2, 1}, shape{32, 3, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height << ", passes " << s.spatial << " + "
                                      << s.temporal);
    const auto single = diffusion_frames(1, s.width, s.height, s.spatial, s.temporal);
    for (const std::int32_t workers : pool_worker_counts) {
      EXPECT_TRUE(diffusion_frames(workers, s.width, s.height, s.spatial, s.temporal) == single)
          << workers << " workers";
    }
  }
}

TEST(processing_threads, the_default_leaves_one_processor_and_stops_at_four) {
  // The pairs follow processors minus one, held between 1 and 4: 0 gives 1, 3 gives 2, 5 gives 4
  // and 64 still gives 4.
  for (const auto& [cpus, workers] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2},
                                      std::pair{5, 4}, std::pair{6, 4}, std::pair{64, 4}}) {
    EXPECT_EQ(default_processing_threads(cpus), workers) << cpus;
  }
}

TEST(processing_threads, only_whole_numbers_from_one_to_the_limit_are_taken) {
  EXPECT_EQ(parse_processing_threads("1"), 1);
  EXPECT_EQ(parse_processing_threads("3"), 3);
  EXPECT_EQ(parse_processing_threads("64"), 64);
  // Covers both sides of the range, a number too large for 32 bits, and digits with a leading
  // space or trailing text, which a lenient parser would accept.
  for (const char* bad : {"", "0", "-2", "65", "4x", " 4", "four", "2.5", "99999999999"}) {
    EXPECT_EQ(parse_processing_threads(bad), std::nullopt) << '"' << bad << '"';
  }
}

// Sets TQ_PROCESSING_THREADS (null: unsets it) for one scope, no other
// thread reading the environment meanwhile, and puts back what was there.
class scoped_processing_threads {
 public:
  explicit scoped_processing_threads(const char* value) {
    // Copied into a string at once, as setenv may invalidate the pointer getenv returned. An empty
    // optional means the variable was unset, which differs from set but empty.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~scoped_processing_threads() {
    if (previous_) {
      ::setenv(name, previous_->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A copy would restore the environment a second time.
  scoped_processing_threads(const scoped_processing_threads&) = delete;
  scoped_processing_threads& operator=(const scoped_processing_threads&) = delete;

 private:
  static constexpr const char* name = "TQ_PROCESSING_THREADS";
  std::optional<std::string> previous_;
};

TEST(processing_threads, the_variable_sets_the_count_and_a_bad_value_warns_and_takes_the_default) {
  std::int32_t fallback = 0;
  {
    const scoped_processing_threads unset(nullptr);
    // Taken with the variable unset, so the later check of a bad value holds on machines with any
    // number of processors.
    fallback = processing_threads();
  }
  EXPECT_GE(fallback, 1);
  EXPECT_LE(fallback, 4);
  {
    const scoped_processing_threads one("1");
    EXPECT_EQ(processing_threads(), 1);
  }
  {
    // Six lies above the default's ceiling of 4, showing that an explicit value is not held to it.
    const scoped_processing_threads six("6");
    EXPECT_EQ(processing_threads(), 6);
  }
  // Must exist before processing_threads runs below, or the warning would be missed.
  const testing::log_capture log;
  const scoped_processing_threads bad("lots");
  EXPECT_EQ(processing_threads(), fallback);
  EXPECT_TRUE(log.contains(spdlog::level::warn, "TQ_PROCESSING_THREADS=\"lots\" is not a number of threads from 1 to "
                                                 "64; using " + std::to_string(fallback) + " processing threads"));
}

TEST(band_pool, covers_every_row_once_whatever_the_rows_and_workers) {
  for (const std::int32_t workers : {1, 2, 3, 8}) {
    band_pool pool(workers);
    EXPECT_EQ(pool.workers(), workers);
    for (const std::int32_t rows : {0, 1, 2, 7, 8, 9, 480}) {
      std::vector<std::int32_t> seen(static_cast<std::size_t>(rows), 0);
      // The end row is exclusive. The plain increments rely on bands not overlapping; a row handed
      // out twice would count 2 or show up as a data race.
      pool.run(rows, [&](std::int32_t, std::int32_t first, std::int32_t end) {
        for (std::int32_t r = first; r < end; ++r) ++seen[static_cast<std::size_t>(r)];
      });
      // Every row must count exactly 1, which catches gaps as well as overlaps. With 0 rows both
      // vectors are empty.
      EXPECT_EQ(seen, std::vector<std::int32_t>(static_cast<std::size_t>(rows), 1)) << workers << " " << rows;
    }
  }
}

}  // namespace
}  // namespace tessera
