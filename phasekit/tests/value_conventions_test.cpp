// Hand-computed cases of the value conventions in phasekit.h, through the
// exported functions.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "phasekit.h"

namespace {

struct quad16_case {
  std::uint16_t s[4];
  std::int16_t i, q;
};

TEST(RawToIq, SixteenBitSamples) {
  const quad16_case cases[] = {
      {{100, 50, static_cast<std::uint16_t>(-100), static_cast<std::uint16_t>(-50)}, 200, 100},
      {{0xF064, 0x1000, 0x0000, 0x2001}, 100, -1},                          // bits 12..15 ignored
      {{2047, static_cast<std::uint16_t>(-2047), 0xF801, 2047}, 4094, -4094},  // extremes
      {{0x0800, 0, 0, 0}, 32767, 32767},                                    // -2048 marks saturation
      {{5, 5, 5, 0xF800}, 32767, 32767},
  };
  for (const auto& c : cases) {
    // Each plane holds a single sample here, so the four pointers address the four members of s
    // directly.
    const std::uint8_t* const components[4] = {
        reinterpret_cast<const std::uint8_t*>(&c.s[0]), reinterpret_cast<const std::uint8_t*>(&c.s[1]),
        reinterpret_cast<const std::uint8_t*>(&c.s[2]), reinterpret_cast<const std::uint8_t*>(&c.s[3])};
    std::int16_t i = 0, q = 0;
    ASSERT_EQ(phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(components, &i, &q, 1), 0);
    EXPECT_EQ(i, c.i);
    EXPECT_EQ(q, c.q);
  }
}

// The samples are unsigned 24-bit values in 32-bit containers, and bits says how many of their top
// bits are kept. With 16, 0x123456 becomes 0x1234, and taking 0x0100 from it gives the first
// expected I. The margin lowers the level from which a sample counts as saturated: 16777215 - 2200
// * 256 = 16214015, and a sample equal to that is already marked.
struct quad24_case {
  std::uint32_t s[4];
  std::int32_t bits;
  std::int16_t margin;
  std::int16_t i, q;
};

TEST(RawToIq, TwentyFourBitContainers) {
  const quad24_case cases[] = {
      {{0x123456, 0x010000, 0x010000, 0x000100}, 16, 2200, 0x1234 - 0x100, 0x100 - 0x1},
      {{0xFF123456, 0x77010000, 0x010000, 0x000100}, 16, 2200, 0x1234 - 0x100, 0x100 - 0x1},  // top byte ignored
      {{16214014, 0, 0, 0}, 16, 2200, 32766, 0},  // one below the threshold 2^24 - 1 - (2200 << 8); clamped
      {{16214015, 0, 0, 0}, 16, 2200, 32767, 32767},
      {{0xFFFFFE, 0xFFFF00, 0xFF0000, 0xFFFF00}, 16, -7, 255, 0},  // negative margin counts as 0
      {{0xFFFFFE, 0, 0, 0xFFFFFE}, 16, -7, 32766, -32766},
      {{0xFFFFFF, 0, 0, 0}, 16, -7, 32767, 32767},
      {{0xF00000, 0, 0x100000, 0x200000}, 24, 0, 32766, -32766},  // clamped to +-32766
  };
  for (const auto& c : cases) {
    const std::uint8_t* const components[4] = {
        reinterpret_cast<const std::uint8_t*>(&c.s[0]), reinterpret_cast<const std::uint8_t*>(&c.s[1]),
        reinterpret_cast<const std::uint8_t*>(&c.s[2]), reinterpret_cast<const std::uint8_t*>(&c.s[3])};
    std::int16_t i = 0, q = 0;
    ASSERT_EQ(phasekit_orla_1_1_24bits_quads_to_i_and_q_simd(components, &i, &q, c.bits, c.margin, 1), 0);
    // The sample is printed in hex, to match the way most of the table is written.
    EXPECT_EQ(i, c.i) << std::hex << c.s[0];
    EXPECT_EQ(q, c.q);
  }
}

// A full turn is 32768 phase units, so I = 0, Q = 1000 is a quarter turn, 8192. Values from 32768
// up are codes, not angles. Confidence is |I| + |Q|, held at 32767: 20000 + 20000 gives 32767. A
// sum equal to the threshold is still refused, so 10 and 5 fail at 15 and pass at 14.
struct iq_case {
  std::int16_t i, q, threshold;
  std::uint16_t phase, confidence;
};

TEST(PhaseAndConfidence, HandComputedCases) {
  const iq_case cases[] = {
      {0, 0, 0, 32769, 0},                // no signal
      {32767, 123, 0, 32770, 0},          // saturated, any Q
      {32767, -32768, 0, 32770, 0},
      {1000, 0, 0, 0, 1000},
      {0, 1000, 0, 8192, 1000},
      {-1000, 0, 0, 16384, 1000},
      {0, -1000, 0, 24576, 1000},
      {20000, 20000, 0, 4096, 32767},     // confidence saturates
      {-32768, -32768, 0, 20480, 32767},
      {-32766, 32766, 0, 12288, 32767},
      {10, 5, 15, 32769, 0},              // at the threshold: invalid
      {10, 5, 14, 2418, 15},
  };
  for (const auto& c : cases) {
    // Both outputs start at 1, a value no case expects, so a call that wrote nothing would be
    // noticed.
    std::uint16_t phase = 1, confidence = 1;
    ASSERT_EQ(phasekit_i_and_q_to_phase_and_confidence_simd(&c.i, &c.q, &phase, &confidence, c.threshold, 1), 0);
    // Angles may be off by one unit, but codes must match exactly, since the neighbouring number
    // means something else. The comparison does not wrap: 32767 would fail where 0 is expected.
    EXPECT_NEAR(phase, c.phase, c.phase < 32768 ? 1 : 0) << c.i << "," << c.q;
    EXPECT_EQ(confidence, c.confidence) << c.i << "," << c.q;
  }
}

// The arctangent polynomial is good to 2.84e-4 rad (1.48 units): every
// direction gives the exact phase within that and the final rounding,
// wrapping at 32768.
TEST(PhaseAndConfidence, AccurateAllAroundTheCircle) {
  for (int step = 0; step < 4096; ++step) {
    // The small added angle moves the directions off the axes: step 0 gives I = 30000 and Q = 3
    // instead of Q = 0.
    const double angle = 2.0 * std::numbers::pi * step / 4096.0 + 1e-4;
    const auto i = static_cast<std::int16_t>(std::lround(30000 * std::cos(angle)));
    const auto q = static_cast<std::int16_t>(std::lround(30000 * std::sin(angle)));
    std::uint16_t phase, confidence;
    phasekit_i_and_q_to_phase_and_confidence_simd(&i, &q, &phase, &confidence, 0, 1);
    double exact = std::atan2(q, i) * 32768.0 / (2.0 * std::numbers::pi);
    // atan2 gives the lower half circle as negative angles; adding a full turn brings them into
    // the phase range, for example -8192 to 24576.
    if (exact < 0) exact += 32768.0;
    // The remainder measures the short way round the circle. A phase of 32767 against an exact 0.3
    // differs by -1.3, not by 32766.7.
    const double error = std::remainder(phase - exact, 32768.0);
    ASSERT_LE(std::fabs(error), 1.48 + 0.5) << step;
  }
}

// The table entry at index phase is added to that phase, modulo 32768. Phase 5 with entry -10
// gives -5, which wraps to 32763; phase 32760 with entry 20 gives 32780, which wraps to 12.
TEST(Corrections, ZeroCyclicTableIsTheIdentityAndCodesPass) {
  std::vector<std::int16_t> table(PHASEKIT_CYCLIC_TABLE_SIZE, 0);
  std::vector<std::uint16_t> p(65536);
  // Every 16-bit value is tried, so the first half covers all phases and the second half all
  // codes.
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<std::uint16_t>(k);
  // The correction below runs in place, so the input has to be copied first.
  const auto original = p;
  ASSERT_EQ(phasekit_cyclic_error_correction_lut(p.data(), p.data(), table.data(), p.size()), 0);
  EXPECT_EQ(p, original);
  table[5] = -10;
  table[32760] = 20;
  table[40000] = 99;  // never read: codes are not corrected
  const std::uint16_t in[] = {5, 32760, 40000, 32770};
  std::uint16_t out[4];
  phasekit_cyclic_error_correction_lut(in, out, table.data(), 4);
  EXPECT_EQ(out[0], 32763);
  EXPECT_EQ(out[1], 12);
  EXPECT_EQ(out[2], 40000);
  EXPECT_EQ(out[3], 32770);
}

// Phases move by the offset modulo 32768, so 40000 on 0 gives 40000 - 32768 = 7232. INT_MAX is one
// less than a multiple of 32768 and acts as -1, while INT_MIN is a multiple and changes nothing.
// Inputs from 32768 up come back as they were, whatever the offset.
struct offset_case {
  std::int32_t offset;
  std::uint16_t in, out;
};

TEST(Corrections, PhaseOffsetWrapsWithoutOverflow) {
  const offset_case cases[] = {
      {1, 32767, 0},       {-1, 0, 32767},         {40000, 0, 7232},     {32768, 123, 123},
      {INT_MAX, 0, 32767}, {INT_MAX, 1, 0},        {INT_MIN, 77, 77},    {INT_MIN + 1, 0, 1},
      {5, 32769, 32769},   {-5, 32770, 32770},     {9, 33535, 33535},    {9, 32768, 32768},
  };
  for (const auto& c : cases) {
    std::uint16_t v = c.in;
    // Input and output are the same address, which is allowed; only a partial overlap is refused.
    ASSERT_EQ(phasekit_add_phase_offset_simd(&v, &v, c.offset, 1), 0);
    EXPECT_EQ(v, c.out) << c.offset << " on " << c.in;
  }
}

// The first pixel goes below zero, 10 - 20 = -10, and wraps to 32758. The second passes the top,
// 32760 + 10 = 32770, and has to wrap to 2 instead of being left as the code 32770. The third is a
// code already and ignores its map entry.
TEST(Corrections, GradientSubtractsTheMap) {
  const std::uint16_t in[] = {10, 32760, 32769, 0};
  const std::int16_t map[] = {20, -10, 5, -32767};
  std::uint16_t out[4];
  ASSERT_EQ(phasekit_gradient_distortion_correction_simd(in, map, out, 4), 0);
  EXPECT_EQ(out[0], 32758);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 32769);
  EXPECT_EQ(out[3], 32767);
}

// Integer depth is phase * field / 32768, so 16384 with 1000 gives 500; float depth is phase *
// field without the division, so 16384 with 0.001 gives 16.384. Codes 32769 to 33535 become 32000
// + (code - 32768), or the negated difference as float: 32829 gives 32061 and -61. Both 32768 and
// values above 33535 are reported like 32769.
struct depth_case {
  std::uint16_t phase;
  std::int16_t field;
  std::int16_t depth;
  float field_float;
  float depth_float;
};

TEST(Depth, ValuesAndEveryCode) {
  const depth_case cases[] = {
      {16384, 1000, 500, 0.001f, 16.384f},
      {16384, -1000, -500, -0.5f, -8192.0f},
      {32767, 32767, 32000, 1.0f, 32767.0f},  // clamped so that it never reads as a code
      {0, 30000, 0, 1.0f, 0.0f},
      {32768, 1000, 32001, 1.0f, -1.0f},
      {32769, 1000, 32001, 1.0f, -1.0f},
      {32770, 1000, 32002, 1.0f, -2.0f},
      {32771, 1000, 32003, 1.0f, -3.0f},
      {32829, 1000, 32061, 1.0f, -61.0f},
      {33535, 1000, 32767, 1.0f, -767.0f},
      {33536, 1000, 32001, 1.0f, -1.0f},
      {65535, 1000, 32001, 1.0f, -1.0f},
  };
  for (const auto& c : cases) {
    std::int16_t depth;
    float depth_float;
    ASSERT_EQ(phasekit_phase_to_depth_int16_simd(&c.phase, &c.field, &depth, 1), 0);
    ASSERT_EQ(phasekit_phase_to_depth_float_simd(&c.phase, &c.field_float, &depth_float, 1), 0);
    EXPECT_EQ(depth, c.depth) << c.phase;
    EXPECT_FLOAT_EQ(depth_float, c.depth_float) << c.phase;
  }
}

// The layout is planar: both x values, then both y values, then both z values. Phase 16384 is half
// of 32768, so the first pixel's factors 200, -400 and 1000 give 100, -200 and 500.
TEST(Depth, VerticesPutCodesInZAndZeroInXY) {
  const std::uint16_t phase[] = {16384, 32770};
  const std::int16_t field[] = {200, 200, -400, -400, 1000, 1000};
  std::int16_t v[6];
  ASSERT_EQ(phasekit_phase_to_planar_vertices_int16_simd(phase, field, v, 2), 0);
  const std::int16_t expected[] = {100, 0, -200, 0, 500, 32002};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k], expected[k]) << k;
  const float field_float[] = {0.001f, 0.001f, -0.002f, -0.002f, 0.003f, 0.003f};
  float vf[6];
  ASSERT_EQ(phasekit_phase_to_planar_vertices_float_simd(phase, field_float, vf, 2), 0);
  const float expected_float[] = {16.384f, 0.0f, -32.768f, 0.0f, 49.152f, -2.0f};
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(vf[k], expected_float[k]) << k;
}

// Refused calls return -1 and write nothing.
TEST(Refused, NullPointersAndPartialOverlapWriteNothing) {
  // The fill values 100 and 7 are compared at the end, so any write by a refused call would show.
  std::vector<std::uint16_t> phase(16, 100), out(16, 7);
  std::vector<std::int16_t> s16(64, 1), field(48, 1000);
  const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(s16.data());
  // Each plane is 32 bytes, 16 samples of 2 bytes, which together fill the 64 elements of s16.
  const std::uint8_t* const components[4] = {bytes, bytes + 32, bytes + 64, bytes + 96};
  const std::uint8_t* const missing[4] = {bytes, nullptr, bytes, bytes};
  std::vector<std::int16_t> i(16, 7), q(16, 7);
  EXPECT_EQ(phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(missing, i.data(), q.data(), 16), -1);
  EXPECT_EQ(phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(nullptr, i.data(), q.data(), 16), -1);
  EXPECT_EQ(phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(components, i.data(), i.data() + 4, 8), -1);
  // The bit count must lie between 1 and 24; this call and the next try the values just outside.
  EXPECT_EQ(phasekit_orla_1_1_24bits_quads_to_i_and_q_simd(components, i.data(), q.data(), 0, 0, 4), -1);
  EXPECT_EQ(phasekit_orla_1_1_24bits_quads_to_i_and_q_simd(components, i.data(), q.data(), 25, 0, 4), -1);
  EXPECT_EQ(i, std::vector<std::int16_t>(16, 7));
  EXPECT_EQ(q, std::vector<std::int16_t>(16, 7));

  EXPECT_EQ(phasekit_i_and_q_to_phase_and_confidence_simd(s16.data(), nullptr, out.data(), out.data(), 0, 4), -1);
  EXPECT_EQ(phasekit_add_phase_offset_simd(phase.data(), nullptr, 3, 4), -1);
  // Output one element behind the input would overwrite phases not yet read, unlike output at the
  // very same address.
  EXPECT_EQ(phasekit_add_phase_offset_simd(phase.data(), phase.data() + 1, 3, 8), -1);
  EXPECT_EQ(phasekit_gradient_distortion_correction_simd(phase.data(), nullptr, out.data(), 4), -1);
  EXPECT_EQ(phasekit_cyclic_error_correction_lut(phase.data(), out.data(), nullptr, 4), -1);
  EXPECT_EQ(phasekit_phase_to_depth_int16_simd(phase.data(), nullptr, s16.data(), 4), -1);
  // Sixteen vertices take 48 values, so an output starting at element 8 lies over field values
  // still needed as input.
  EXPECT_EQ(phasekit_phase_to_planar_vertices_int16_simd(phase.data(), field.data(), field.data() + 8, 16), -1);
  EXPECT_EQ(phasekit_phase_to_depth_float_simd(nullptr, nullptr, nullptr, 4), -1);
  EXPECT_EQ(phasekit_phase_to_planar_vertices_float_simd(phase.data(), nullptr, nullptr, 4), -1);
  EXPECT_EQ(phasekit_generate_direct_cyclic_error_12_harmonics_lut_simd(nullptr, nullptr), -1);
  EXPECT_EQ(phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd(s16.data(), nullptr), -1);
  EXPECT_EQ(out, std::vector<std::uint16_t>(16, 7));
  // The input is checked too, because the overlapping call above named it as its output.
  EXPECT_EQ(phase, std::vector<std::uint16_t>(16, 100));
}

}  // namespace

namespace {

// Whatever the sensor sends, every I/Q pair is the saturation marker or
// within the format's range.
TEST(RawToIq, RandomBytesStayInRange) {
  std::vector<std::uint8_t> raw(4 * 4 * 4099);
  std::uint32_t state = 12345;
  // The fixed start value makes the bytes the same on each run. The top byte is taken because the
  // low bits of such a generator repeat after short periods.
  for (auto& b : raw) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  // The same bytes are read twice, as 8198 quads of 2-byte samples and as 4099 quads of 4-byte
  // containers, so the outputs sized for the first also hold the second.
  const std::size_t n16 = raw.size() / 8, n24 = raw.size() / 16;
  const std::uint8_t* const c16[4] = {raw.data(), raw.data() + 2 * n16, raw.data() + 4 * n16, raw.data() + 6 * n16};
  const std::uint8_t* const c24[4] = {raw.data(), raw.data() + 4 * n24, raw.data() + 8 * n24, raw.data() + 12 * n24};
  std::vector<std::int16_t> i(n16), q(n16);
  ASSERT_EQ(phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(c16, i.data(), q.data(), n16), 0);
  for (std::size_t k = 0; k < n16; ++k) {
    const bool marker = i[k] == 32767 && q[k] == 32767;
    // The limit is 2047 + 2047 = 4094, since -2048 never enters a difference. The marker needs
    // both halves: a lone 32767 fails here.
    ASSERT_TRUE(marker || (std::abs(i[k]) <= 4094 && std::abs(q[k]) <= 4094)) << k;
  }
  // The smallest and largest bit counts allowed, with the usual 16 between them.
  for (std::int32_t bits : {1, 16, 24}) {
    ASSERT_EQ(phasekit_orla_1_1_24bits_quads_to_i_and_q_simd(c24, i.data(), q.data(), bits, 2200, n24), 0);
    for (std::size_t k = 0; k < n24; ++k) {
      const bool marker = i[k] == 32767 && q[k] == 32767;
      ASSERT_TRUE(marker || (std::abs(i[k]) <= 32766 && std::abs(q[k]) <= 32766)) << k;
    }
  }
}

}  // namespace
