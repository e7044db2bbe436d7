#include "camera/two_tap_iq.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace tessera {
namespace {

using tq::cpu::simd_form;

constexpr std::int16_t untouched_sample = -12345;

// The SIMD forms this processor runs.
std::vector<simd_form> simd_forms() {
  std::vector<simd_form> forms;
  if (tq::cpu::has_sse41()) forms.push_back(simd_form::sse41);
  if (tq::cpu::has_avx2()) forms.push_back(simd_form::avx2);
  return forms;
}

// A sample: mostly valid taps, some with bits above the tap set, some with
// the invalid flag alone or among other bits, and the extremes.
std::uint16_t random_sample(std::mt19937& random) {
  static constexpr std::array<std::uint16_t, 8> extremes = {0, 0x7FF, 0x800, 0xFFFF, 0xF7FF, 0x0801, 0x8000, 0x17FF};
  const std::uint32_t kind = random() % 16;
  if (kind == 0) return extremes[random() % extremes.size()];
  if (kind == 1) return static_cast<std::uint16_t>(random());
  return static_cast<std::uint16_t>(random() % 0x800);
}

struct raw_planes {
  std::array<std::vector<std::uint8_t>, 4> bytes;

  explicit raw_planes(std::size_t pixels, std::mt19937& random) {
    for (auto& plane : bytes) {
      for (std::size_t s = 0; s < 2 * pixels; ++s) {
        const std::uint16_t value = random_sample(random);
        plane.push_back(static_cast<std::uint8_t>(value & 0xFF));
        plane.push_back(static_cast<std::uint8_t>(value >> 8));
      }
    }
  }

  // The planes from byte `offset` on (a crop, or a start off alignment).
  std::array<const std::uint8_t*, 4> from(std::size_t offset) const {
    return {bytes[0].data() + offset, bytes[1].data() + offset, bytes[2].data() + offset, bytes[3].data() + offset};
  }
};

struct iq_planes {
  std::vector<std::int16_t> i, q;
};

// `pixels` pixels converted into room for `pixels` + 40, the rest left as
// it was.
iq_planes converted(const std::array<const std::uint8_t*, 4>& planes, std::uint64_t pixels, simd_form form) {
  iq_planes out{std::vector<std::int16_t>(pixels + 40, untouched_sample), std::vector<std::int16_t>(pixels + 40, untouched_sample)};
  two_taps_to_iq(planes.data(), out.i.data(), out.q.data(), pixels, form);
  return out;
}

TEST(two_tap_iq, simd_forms_equal_the_portable_form_on_every_pixel) {
  std::mt19937 random(42);
  const raw_planes raw(3 * 640 + 64, random);
  const std::vector<std::uint64_t> widths = {0, 1, 3, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 47, 639, 640, 3 * 640 + 5};
  for (const simd_form form : simd_forms()) {
    for (const std::size_t offset : {0, 1, 2, 4, 12, 4 * 37}) {
      for (const std::uint64_t pixels : widths) {
        SCOPED_TRACE(::testing::Message() << "form " << static_cast<int>(form) << ", byte offset " << offset << ", "
                                        << pixels << " pixels");
        const auto planes = raw.from(offset);
        const iq_planes expected = converted(planes, pixels, simd_form::portable);
        const iq_planes actual = converted(planes, pixels, form);
        ASSERT_EQ(actual.i, expected.i);
        ASSERT_EQ(actual.q, expected.q);
      }
    }
  }
}

// Pixels made invalid by one flagged tap alone, each of the eight taps in
// turn, beside pixels whose one full tap (bits above it set) gives the
// largest differences.
TEST(two_tap_iq, one_flagged_tap_marks_its_pixel_in_every_form) {
  constexpr std::uint64_t pixels = 256;  // groups of eight, one per tap, flagged and full groups in turn
  std::array<std::vector<std::uint8_t>, 4> bytes;
  for (auto& plane : bytes) plane.assign(4 * pixels, 0);
  for (std::uint64_t k = 0; k < pixels; ++k) {
    const std::uint64_t tap = k % 8;
    if (k / 8 % 2 == 0) {
      bytes[tap / 2][4 * k + 2 * (tap % 2) + 1] = 0x08;  // the flag, all other bits clear
    } else {
      bytes[tap / 2][4 * k + 2 * (tap % 2)] = 0xFF;  // 0x77FF: a full tap with bits above it
      bytes[tap / 2][4 * k + 2 * (tap % 2) + 1] = 0x77;
    }
  }
  const std::array<const std::uint8_t*, 4> planes = {bytes[0].data(), bytes[1].data(), bytes[2].data(),
                                                     bytes[3].data()};
  const iq_planes portable = converted(planes, pixels, simd_form::portable);
  for (std::uint64_t k = 0; k < pixels; ++k) {
    const std::uint64_t tap = k % 8;
    const bool flagged = k / 8 % 2 == 0;
    const std::int16_t sign = tap % 2 == 0 ? 1 : -1;
    const std::int16_t value = static_cast<std::int16_t>((tap / 2 < 2 ? 2047 : -2047) * sign);
    ASSERT_EQ(portable.i[k], flagged ? 32767 : (tap / 2 % 2 == 0 ? value : 0)) << k;
    ASSERT_EQ(portable.q[k], flagged ? 32767 : (tap / 2 % 2 == 1 ? value : 0)) << k;
  }
  for (const simd_form form : simd_forms()) {
    const iq_planes actual = converted(planes, pixels, form);
    EXPECT_EQ(actual.i, portable.i);
    EXPECT_EQ(actual.q, portable.q);
  }
}

}  // namespace
}  // namespace tessera
