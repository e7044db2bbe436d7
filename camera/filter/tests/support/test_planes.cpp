/*
 * Builds the float planes the filter tests run on: heap planes on 64-byte boundaries, seeded I/Q
 * pictures with noise and special values, and mapped planes bordered by inaccessible pages. The
 * generator takes its random numbers from one engine in a fixed order, so adding, dropping or
 * moving a draw changes every later value for the same seed. Each plane owns its storage and
 * releases it on destruction.
 */
#include "test_planes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>

namespace tessera::filter_test {

// The storage comes from std::aligned_alloc, so it goes back through free and not delete[].
void aligned_plane::free_deleter::operator()(float* p) const { std::free(p); }

namespace {

// Draws straight from the engine's bits: the standard distributions compute a
// long double logarithm for every value (libstdc++), which made generating the
// planes most of an instrumented test's time. Box-Muller gives the noise.
class plane_random {
 public:
  explicit plane_random(std::uint32_t seed) : engine_(seed) {}

  // In [0, 1), in steps of 2^-24.
  float unit() { return static_cast<float>(engine_() >> 8) * 0x1p-24f; }

  // One Box-Muller step gives two values. The second is kept without its sigma, so the next call
  // scales it by its own.
  float normal(float sigma) {
    if (spare_) {
      const float value = *spare_;
      spare_.reset();
      return sigma * value;
    }
    const float radius = std::sqrt(-2.0f * std::log(1.0f - unit()));  // 1 - unit() is never 0
    const float angle = 6.2831853f * unit();
    spare_ = radius * std::sin(angle);
    return sigma * radius * std::cos(angle);
  }

 private:
  std::mt19937 engine_;
  std::optional<float> spare_;
};

}  // namespace

aligned_plane::aligned_plane(std::size_t count, float fill) : size_(count) {
  // aligned_alloc is given a multiple of the alignment: 17 floats are 68 bytes and take 128. A
  // count of 0 still takes 64 bytes, so a null result means failure.
  const std::size_t bytes = ((std::max<std::size_t>(count, 1) * sizeof(float)) + 63) / 64 * 64;
  data_.reset(static_cast<float*>(std::aligned_alloc(64, bytes)));
  if (!data_) throw std::bad_alloc();
  std::fill(data(), data() + count, fill);
}

iq_planes generate_iq_planes(int width, int height, std::uint32_t seed, plane_options options) {
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  iq_planes planes{aligned_plane(count), aligned_plane(count)};
  plane_random random(seed);
  const float phase = random.unit() * 6.2831853f;
  const float amplitude = 800.0f + 2400.0f * random.unit();
  // A box with its own level gives edges; a patch gives a uniform area.
  const int box_x = width / 4, box_y = height / 4, box_w = std::max(width / 3, 1), box_h = std::max(height / 3, 1);
  const int patch_x = width / 2, patch_y = height / 2, patch_w = std::max(width / 5, 1), patch_h = std::max(height / 5, 1);
  const float patch_i = 1500.0f * (random.unit() - 0.5f), patch_q = 1500.0f * (random.unit() - 0.5f);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * width + x;
      const float angle = phase + 0.01f * x + 0.013f * y;
      float a = amplitude * (0.6f + 0.4f * std::cos(0.02f * x - 0.03f * y));
      if (x >= box_x && x < box_x + box_w && y >= box_y && y < box_y + box_h) a *= 0.35f;
      float value_i = a * std::cos(angle) + random.normal(12.0f);
      float value_q = a * std::sin(angle) + random.normal(12.0f);
      // The patch replaces values whose noise is already drawn, so the engine advances equally for
      // pixels inside and outside it.
      if (x >= patch_x && x < patch_x + patch_w && y >= patch_y && y < patch_y + patch_h) {
        value_i = patch_i;
        value_q = patch_q;
      }
      // Clamped before the markers go in, which lie far above 4096 and would be cut down
      // otherwise.
      planes.i[k] = std::clamp(value_i, -4096.0f, 4096.0f);
      planes.q[k] = std::clamp(value_q, -4096.0f, 4096.0f);
      // Drawn whatever the options are, so switching one on changes just the pixels it picks.
      const float draw = random.unit();
      if (options.markers && draw < 0.02f) planes.i[k] = draw < 0.01f ? 32766.0f : 32767.0f;
      if (options.non_finite && draw > 0.99f) {
        // A draw of 0.9965 puts 996 % 3 = 0, a NaN, into I; 0.9925 puts 992 % 3 = 2, minus
        // infinity, into Q.
        const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
        (draw > 0.995f ? planes.i[k] : planes.q[k]) = special[static_cast<int>(draw * 1000.0f) % 3];
      }
    }
  }
  return planes;
}

guarded_plane::guarded_plane(std::size_t count, guard side) : count_(count) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t bytes = std::max<std::size_t>(count * sizeof(float), 1);
  const std::size_t body = (bytes + page - 1) / page * page;
  mapping_bytes_ = body + 2 * page;
  mapping_ = mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<char*>(mapping_);
  mprotect(base, page, PROT_NONE);
  mprotect(base + page + body, page, PROT_NONE);
  // With 4096-byte pages, 1000 floats fill 4000 bytes of one page. For guard::after they start 96
  // bytes into it, so that element 1000 would fall on the guard page.
  char* start = side == guard::before ? base + page : base + page + body - count * sizeof(float);
  data_ = reinterpret_cast<float*>(start);
  std::fill(data_, data_ + count, 0.0f);
}

guarded_plane::~guarded_plane() { munmap(mapping_, mapping_bytes_); }

}  // namespace tessera::filter_test
