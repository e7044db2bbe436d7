// The SSE4.1 and AVX2 forms of dealiasing, raw confidence, phase to radial
// depth and the saturation map against the portable form, on every pixel of planes of random values,
// codes, NaN and infinities, at odd widths and from crops that start off
// alignment.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "processing/dual_frequency_steps.h"

namespace tessera {
namespace {

using tq::cpu::simd_form;

constexpr float half_light_speed = 149896224.0f;  // metres per second, halved

std::vector<simd_form> simd_forms() {
  std::vector<simd_form> forms;
  if (tq::cpu::has_sse41()) forms.push_back(simd_form::sse41);
  if (tq::cpu::has_avx2()) forms.push_back(simd_form::avx2);
  return forms;
}

// Pixel counts and first pixels (crops) of the comparisons.
const std::vector<std::uint64_t> widths = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 639, 3 * 640 + 5};
const std::vector<std::uint64_t> starts = {0, 1, 3, 5};
constexpr std::uint64_t room = 3 * 640 + 5 + 5;

// A depth: mostly within the ranges, some negative, the codes 32001 to
// 32767 (32002 the saturated one) and any 16-bit value.
std::uint16_t random_depth(std::mt19937& random) {
  const std::uint32_t kind = random() % 16;
  if (kind == 0) return static_cast<std::uint16_t>(32001 + random() % 767);
  if (kind == 1) return 32002;
  if (kind == 2) return static_cast<std::uint16_t>(random());
  return static_cast<std::uint16_t>(random() % 7400);
}

float random_amplitude(std::mt19937& random) {
  constexpr float specials[] = {0.0f,
                                -0.0f,
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::max()};
  if (random() % 8 == 0) return specials[random() % std::size(specials)];
  return std::uniform_real_distribution<float>(0.0f, 2e8f)(random);
}

std::uint16_t random_confidence(std::mt19937& random) {
  if (random() % 8 == 0) return static_cast<std::uint16_t>(random());  // 32768 and above read negative as signed
  return static_cast<std::uint16_t>(random() % 4000);
}

configuration_data_t kernel_ranges_mode(float f0, float f1, float effective_frequency, bool forced) {
  configuration_data_t configuration;
  configuration.modulation_frequencies = {f0, f1};
  configuration.unambiguous_ranges = {half_light_speed / f0, half_light_speed / f1};
  configuration.effective_unambiguous_range = half_light_speed / effective_frequency;
  configuration.processor_parameters.dealias_index_dual_forced_enable = forced;
  return configuration;
}

// One low turn, each cancel mode, with limits that the random depths and
// confidences cross.
configuration_data_t one_low_turn(std::uint32_t cancel_mode) {
  configuration_data_t configuration = kernel_ranges_mode(40.8e6f, 61.2e6f, 40.8e6f, true);
  auto& parameters = configuration.processor_parameters;
  parameters.dealias_index_dual_mixed_cancel_mode = cancel_mode;
  parameters.dealias_index_dual_mixed_invalid_th_ratio = 2e4f;
  parameters.dealias_index_dual_mixed_invalid_th_offset = 100.0f;
  parameters.dealias_index_dual_mixed_diff_low_limit = 150.0f;
  parameters.dealias_index_dual_mixed_diff_high_limit = 900.0f;
  return configuration;
}

// The input planes of dealiasing, `room` pixels of the values above.
struct dealias_input {
  std::vector<std::uint16_t> depth0, depth1, confidence0, confidence1;
  std::vector<float> squared0, squared1;

  explicit dealias_input(std::mt19937& random) {
    for (std::uint64_t k = 0; k < room; ++k) {
      depth0.push_back(random_depth(random));
      depth1.push_back(random_depth(random));
      confidence0.push_back(random_confidence(random));
      confidence1.push_back(random_confidence(random));
      squared0.push_back(random_amplitude(random));
      squared1.push_back(random_amplitude(random));
    }
  }

  // From pixel `start` on, into the two output planes.
  dealias_planes planes(std::uint64_t start, std::uint16_t* phase, std::uint16_t* confidence) const {
    return {depth0.data() + start,      depth1.data() + start,      squared0.data() + start, squared1.data() + start,
            confidence0.data() + start, confidence1.data() + start, phase + start,           confidence + start};
  }
};

// `room` phases and the `room` values of the output plane before the call,
// drawn in turn: one in three from `specials`, the others any 16-bit value.
struct phase_planes {
  std::vector<std::uint16_t> phase, before;
};
phase_planes random_phase_planes(std::uint32_t seed, std::initializer_list<std::uint16_t> specials) {
  std::mt19937 random(seed);
  const auto value = [&] {
    if (random() % 3 == 0) return *(specials.begin() + random() % specials.size());
    return static_cast<std::uint16_t>(random());
  };
  phase_planes planes;
  for (std::uint64_t k = 0; k < room; ++k) {
    planes.phase.push_back(value());
    planes.before.push_back(value());
  }
  return planes;
}

struct named_mode {
  const char* name;
  configuration_data_t configuration;
};

TEST(dual_frequency_kernels, dealias_forms_equal_the_portable_form_on_every_pixel) {
  const std::vector<named_mode> modes = {
      {"0x1000 pair", kernel_ranges_mode(40.8e6f, 61.2e6f, 20.4e6f, false)},
      {"0x1000 pair, forced high turns", kernel_ranges_mode(40.8e6f, 61.2e6f, 40.8e6f, true)},
      {"three and five turns", kernel_ranges_mode(60e6f, 100e6f, 20e6f, false)},
      {"one low turn, cancel", one_low_turn(0)},
      {"one low turn, blend", one_low_turn(1)},
      {"one low turn, keep", one_low_turn(2)},
  };
  std::mt19937 random(7);
  const dealias_input input(random);
  for (const auto& mode : modes) {
    for (const simd_form form : simd_forms()) {
      for (const std::uint64_t start : starts) {
        for (const std::uint64_t width : widths) {
          SCOPED_TRACE(::testing::Message() << mode.name << ", form " << static_cast<int>(form) << ", from " << start
                                          << ", " << width << " pixels");
          std::array<std::vector<std::uint16_t>, 2> phase{std::vector<std::uint16_t>(room + 16, 7),
                                                          std::vector<std::uint16_t>(room + 16, 7)};
          std::array<std::vector<std::uint16_t>, 2> confidence = phase;
          for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(dealias_depth(mode.configuration,
                                      input.planes(start, phase[run].data(), confidence[run].data()), width,
                                      run == 0 ? simd_form::portable : form));
          }
          ASSERT_EQ(phase[1], phase[0]);
          ASSERT_EQ(confidence[1], confidence[0]);
        }
      }
    }
  }
}

TEST(dual_frequency_kernels, the_random_planes_reach_every_kind_of_result) {
  // So that the comparison above is not one of invalid pixels only.
  std::mt19937 random(7);
  const dealias_input input(random);
  std::vector<std::uint16_t> phase(room), confidence(room);
  for (const std::uint32_t cancel_mode : {0u, 1u}) {
    ASSERT_TRUE(dealias_depth(one_low_turn(cancel_mode), input.planes(0, phase.data(), confidence.data()), room,
                              simd_form::portable));
    std::uint64_t valid = 0, invalid = 0, coded = 0;
    for (const std::uint16_t p : phase) {
      if (p < 32768) ++valid;
      if (p == 32769) ++invalid;
      if (p > 32769) ++coded;
    }
    EXPECT_GT(valid, room / 50) << cancel_mode;
    EXPECT_GT(invalid, room / 50) << cancel_mode;
    EXPECT_GT(coded, room / 50) << cancel_mode;
  }
}

TEST(dual_frequency_kernels, raw_confidence_forms_equal_the_portable_form_on_every_pixel) {
  std::mt19937 random(11);
  const auto sample = [&random] {
    constexpr std::int16_t specials[] = {32767, -32768, 0, -1, 16384, -16384};
    if (random() % 6 == 0) return specials[random() % std::size(specials)];
    return static_cast<std::int16_t>(random());
  };
  std::array<std::vector<std::int16_t>, 2> i, q;
  for (int f = 0; f < 2; ++f) {
    for (std::uint64_t k = 0; k < room; ++k) {
      i[f].push_back(sample());
      q[f].push_back(sample());
    }
  }
  // The plane before frequency 0: zero as the pipeline hands it, or any
  // values (the held ones 32767 and 65535 among them).
  std::vector<std::uint16_t> any_before(room);
  for (auto& value : any_before) {
    const std::uint32_t kind = random() % 4;
    value = kind == 0 ? 32767 : kind == 1 ? 65535 : static_cast<std::uint16_t>(random());
  }
  for (const auto& before : {std::vector<std::uint16_t>(room, 0), any_before}) {
    for (const simd_form form : simd_forms()) {
      for (const std::uint64_t start : starts) {
        for (const std::uint64_t width : widths) {
          SCOPED_TRACE(::testing::Message()
                       << "form " << static_cast<int>(form) << ", from " << start << ", " << width << " pixels");
          std::array<std::vector<std::uint16_t>, 2> raw{before, before};
          for (int run = 0; run < 2; ++run) {
            for (std::uint32_t f = 0; f < 2; ++f) {
              create_raw_confidence(i[f].data() + start, q[f].data() + start, raw[run].data() + start, width, f,
                                    run == 0 ? simd_form::portable : form);
            }
          }
          ASSERT_EQ(raw[1], raw[0]);
        }
      }
    }
  }
}

TEST(dual_frequency_kernels, saturation_map_forms_equal_the_portable_form_on_every_pixel) {
  // Phases: 32770 (saturated) often, its neighbours and any 16-bit value;
  // the map before: zeros, 32770 and any value, all of which stay unless the
  // phase marks them.
  const auto [phase, before] = random_phase_planes(13, {32770, 32769, 32771, 2, 0, 65535});
  for (const simd_form form : simd_forms()) {
    for (const std::uint64_t start : starts) {
      for (const std::uint64_t width : widths) {
        SCOPED_TRACE(::testing::Message() << "form " << static_cast<int>(form) << ", from " << start << ", " << width
                                          << " pixels");
        std::array<std::vector<std::uint16_t>, 2> map{before, before};
        create_calibrated_phase_saturation_map(phase.data() + start, map[0].data() + start, width, simd_form::portable);
        create_calibrated_phase_saturation_map(phase.data() + start, map[1].data() + start, width, form);
        ASSERT_EQ(map[1], map[0]);
      }
    }
  }
}

TEST(dual_frequency_kernels, radial_depth_forms_equal_the_portable_form_on_every_pixel) {
  // Phases: the codes 32769 and 32770, their neighbours, the ends of the
  // turn and any 16-bit value.
  const auto [phase, before] = random_phase_planes(17, {32770, 32769, 32771, 32768, 32767, 0, 1, 65535});
  // Millimetres per phase unit: each frequency's range of the dual modes,
  // a scale that rounds up at half a millimetre, one whose depths pass 32767
  // (the codes), the largest whose depths stay within 16 bits, and 0.
  const float scales[] = {half_light_speed / 40.8e6f * 1000.0f / 32768.0f,
                          half_light_speed / 61.2e6f * 1000.0f / 32768.0f,
                          0.5f,
                          1.5f,
                          65535.0f / 32767.0f,
                          0.0f};
  for (const float scale : scales) {
    for (const simd_form form : simd_forms()) {
      for (const std::uint64_t start : starts) {
        for (const std::uint64_t width : widths) {
          SCOPED_TRACE(::testing::Message() << "scale " << scale << ", form " << static_cast<int>(form) << ", from "
                                            << start << ", " << width << " pixels");
          std::array<std::vector<std::uint16_t>, 2> depth{before, before};
          phase_to_radial_depth(phase.data() + start, depth[0].data() + start, width, scale, simd_form::portable);
          phase_to_radial_depth(phase.data() + start, depth[1].data() + start, width, scale, form);
          ASSERT_EQ(depth[1], depth[0]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessera
