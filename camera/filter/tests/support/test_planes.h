#pragma once

// Planes for the filter tests and the benchmark: aligned storage, a seeded
// generator of camera-like I/Q planes and guard-page placement.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessera::filter_test {

// A 16-byte aligned float plane (64-byte aligned, in fact).
class aligned_plane {
 public:
  aligned_plane() = default;
  explicit aligned_plane(std::size_t count, float fill = 0.0f);
  float* data() { return data_.get(); }
  const float* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  float& operator[](std::size_t k) { return data_[k]; }
  float operator[](std::size_t k) const { return data_[k]; }
  std::vector<float> values() const { return std::vector<float>(data(), data() + size_); }

 private:
  struct free_deleter {
    void operator()(float* p) const;
  };
  std::unique_ptr<float[], free_deleter> data_;
  std::size_t size_ = 0;
};

struct iq_planes {
  aligned_plane i;
  aligned_plane q;
};

struct plane_options {
  bool markers = true;     // about 2 % of pixels at 32766.0 or 32767.0
  bool non_finite = false; // a few NaN and infinite pixels
};

// Smooth areas with edges, uniform patches and noise, |I| and |Q| up to
// 4096; the same seed gives the same planes.
iq_planes generate_iq_planes(int width, int height, std::uint32_t seed, plane_options options = {});

// A plane placed with mmap so that its first element follows a PROT_NONE
// page, or its last element ends right before one.
class guarded_plane {
 public:
  enum class guard { before, after };
  guarded_plane(std::size_t count, guard side);
  ~guarded_plane();
  guarded_plane(const guarded_plane&) = delete;
  guarded_plane& operator=(const guarded_plane&) = delete;
  float* data() { return data_; }
  std::size_t size() const { return count_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mapping_bytes_ = 0;
  float* data_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace tessera::filter_test
