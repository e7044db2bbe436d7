// Every SIMD form of every kernel must give the portable form's bytes, for
// every length (whole blocks and tails), alignment, crop and in-place use.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "phasekit_kernels.h"
#include "test_random.h"
#include "tq/cpu.h"

namespace tessera::phasekit {
namespace {

// Tails around the SSE (8) and AVX2 (16) blocks, a crop of 37 x 29 pixels
// and a whole frame.
const std::size_t lengths[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 37 * 29, 640 * 480};

// A SIMD form and whether this processor runs it.
struct simd_form {
  // Becomes the last part of the test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const kernel_set& (*kernels)();
  // Asked in SetUp before a kernel of this form is run.
  bool (*present)();
};

// gtest finds this overload by the argument's namespace and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const simd_form& form, std::ostream* out) { *out << form.name; }

// The portable form has no row because it is the reference that each row is compared with.
const simd_form simd_forms[] = {{"sse", sse_kernels, tq::cpu::has_sse41}, {"avx2", avx2_kernels, tq::cpu::has_avx2}};

// Runs each TEST_P below once for each row of simd_forms, with simd() giving the kernels under
// test.
class FormAgreement : public testing::TestWithParam<simd_form> {
 protected:
  // A skip in SetUp keeps the test body from running, so a processor without the instructions
  // reports a skipped test rather than dying on an illegal instruction.
  void SetUp() override {
    if (!GetParam().present()) GTEST_SKIP() << "no " << GetParam().name << " on this machine";
  }
  const kernel_set& simd() const { return GetParam().kernels(); }
};

// A plane starting `offset` elements into its storage, so that SIMD loads and
// stores meet unaligned addresses.
template <typename T>
struct shifted {
  std::vector<T> storage;
  std::size_t offset;
  // The one extra element keeps data() inside the storage even for n = 0. The vector starts
  // zeroed, so both forms begin with the same output contents.
  shifted(std::size_t n, std::size_t off) : storage(n + off + 1), offset(off) {}
  T* data() { return storage.data() + offset; }
  // Returns the n elements as raw bytes, so that float results are compared bit by bit: a NaN then
  // equals the same NaN, and -0.0 differs from 0.0.
  std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> b(n * sizeof(T));
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!b.empty()) std::memcpy(b.data(), data(), b.size());
    return b;
  }
};

// Phases with every code and both wrap points, then random values.
std::vector<std::uint16_t> phases(std::size_t n, test_random& rng) {
  static const std::uint16_t special[] = {0, 1, 32767, 32768, 32769, 32770, 32771, 33000, 33535, 33536, 65535, 16384};
  std::vector<std::uint16_t> p(n);
  // The first twelve elements take the special values in order; after them about one in five is
  // special and the others are masked to 0..32767. Lengths below twelve see only the first few
  // special values.
  for (std::size_t k = 0; k < n; ++k)
    p[k] =
        k < std::size(special) ? special[k] : (rng() % 5 == 0 ? special[rng() % std::size(special)] : rng() & 0x7FFF);
  return p;
}

template <typename T>
void fill_random(T* data, std::size_t n, test_random& rng) {
  // Each element takes its bytes from one 32-bit draw, so a 16-bit element can hold any bit
  // pattern. One draw is used per element whatever its size.
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t r = rng();
    std::memcpy(&data[k], &r, sizeof(T) < 4 ? sizeof(T) : 4);
  }
}

// Runs `run(forms, n, offset)` with the portable and a SIMD form for every
// length and offset and compares the bytes it returns.
template <typename Run>
void expect_forms_agree(const kernel_set& simd, Run run) {
  // run is called twice for each pair and must build its buffers and seed its generator anew each
  // time, or the two forms would work on different input. The offset counts elements, so 1 and 3
  // put 16-bit data 2 and 6 bytes past the start of the storage.
  for (std::size_t n : lengths)
    for (std::size_t offset : {0, 1, 3})
      ASSERT_EQ(run(portable_kernels(), n, offset), run(simd, n, offset)) << "n " << n << " offset " << offset;
}

TEST_P(FormAgreement, Quads16) {
  expect_forms_agree(simd(), [](const kernel_set& k, std::size_t n, std::size_t off) {
    // The seed is fixed inside the lambda, so the portable and the SIMD call see the same samples.
    test_random rng(1);
    std::vector<shifted<std::uint16_t>> c(4, shifted<std::uint16_t>(n, off));
    // The stride between the planted values is itself random, 5 to 11, so that they fall in
    // different lanes of a block.
    for (auto& plane : c) {
      fill_random(plane.data(), n, rng);
      // -2048 with and without garbage in bits 12..15, in a few places each.
      for (std::size_t i = 0; i < n; i += 5 + rng() % 7) plane.data()[i] = (rng() % 2) ? 0x0800 : 0xF800;
    }
    const std::uint8_t* const components[4] = {
        reinterpret_cast<std::uint8_t*>(c[0].data()), reinterpret_cast<std::uint8_t*>(c[1].data()),
        reinterpret_cast<std::uint8_t*>(c[2].data()), reinterpret_cast<std::uint8_t*>(c[3].data())};
    shifted<std::int16_t> i(n, off), q(n, off);
    k.quads16_to_iq(components, i.data(), q.data(), n);
    auto out = i.bytes(n);
    const auto qb = q.bytes(n);
    // Appending q to i lets a single comparison cover both outputs.
    out.insert(out.end(), qb.begin(), qb.end());
    return out;
  });
}

TEST_P(FormAgreement, Quads24WithEveryBitsAndMargin) {
  // Four bit counts by four margins give sixteen settings, each run over every length and offset.
  for (int bits : {1, 8, 16, 24}) {
    for (std::int16_t margin : {std::int16_t{-5}, std::int16_t{0}, std::int16_t{2200}, std::int16_t{32767}}) {
      expect_forms_agree(simd(), [&](const kernel_set& k, std::size_t n, std::size_t off) {
        test_random rng(2);
        std::vector<shifted<std::uint32_t>> c(4, shifted<std::uint32_t>(n, off));
        for (auto& plane : c) {
          fill_random(plane.data(), n, rng);
          // The OR sets bits 8 to 23 and leaves the low byte and the unused top byte random.
          for (std::size_t i = 0; i < n; i += 3 + rng() % 5) plane.data()[i] |= 0x00FFFF00u;  // near full scale
          // Runs after the line above and overwrites it where the strides meet, so every eleventh
          // sample is exactly full scale with a clear top byte.
          for (std::size_t i = 0; i < n; i += 11) plane.data()[i] = 0xFFFFFFu;
        }
        const std::uint8_t* const components[4] = {
            reinterpret_cast<std::uint8_t*>(c[0].data()), reinterpret_cast<std::uint8_t*>(c[1].data()),
            reinterpret_cast<std::uint8_t*>(c[2].data()), reinterpret_cast<std::uint8_t*>(c[3].data())};
        shifted<std::int16_t> i(n, off), q(n, off);
        k.quads24_to_iq(components, i.data(), q.data(), bits, margin, n);
        auto out = i.bytes(n);
        const auto qb = q.bytes(n);
        out.insert(out.end(), qb.begin(), qb.end());
        return out;
      });
    }
  }
}

TEST_P(FormAgreement, IqToPhaseAndConfidence) {
  // The thresholds include both ends of the int16 range and a negative value next to zero.
  for (std::int16_t threshold :
       {std::int16_t{0}, std::int16_t{-1}, std::int16_t{300}, std::int16_t{32767}, std::int16_t{-32768}}) {
    expect_forms_agree(simd(), [&](const kernel_set& k, std::size_t n, std::size_t off) {
      test_random rng(3);
      // -32768 has no positive int16 counterpart, and two values near 32767 add up to more than
      // int16 holds. The pair 150 and 150 adds up to 300, which is one of the thresholds above.
      static const std::int16_t special[] = {0, 1, -1, 32766, -32766, -32768, 32767, 150, -150};
      shifted<std::int16_t> i(n, off), q(n, off);
      for (std::size_t p = 0; p < n; ++p) {
        // i and q decide separately whether to take a special value, so special values meet each
        // other as well as random ones.
        const bool pick = rng() % 3 == 0;
        i.data()[p] = pick ? special[rng() % std::size(special)] : static_cast<std::int16_t>(rng());
        q.data()[p] = rng() % 3 == 0 ? special[rng() % std::size(special)] : static_cast<std::int16_t>(rng());
      }
      shifted<std::uint16_t> phase(n, off), confidence(n, off);
      k.iq_to_phase(i.data(), q.data(), phase.data(), confidence.data(), threshold, n);
      auto out = phase.bytes(n);
      const auto cb = confidence.bytes(n);
      out.insert(out.end(), cb.begin(), cb.end());
      return out;
    });
  }
}

// Runs a phase-to-phase kernel out of place and in place.
template <typename Kernel>
void expect_phase_kernel_agrees(const kernel_set& simd, Kernel kernel) {
  // In place the kernel reads and writes the same plane, which goes wrong if a block is stored
  // before all the input it needs has been loaded.
  for (bool in_place : {false, true}) {
    expect_forms_agree(simd, [&](const kernel_set& k, std::size_t n, std::size_t off) {
      test_random rng(4);
      shifted<std::uint16_t> in(n, off), out(n, off);
      const auto p = phases(n, rng);
      std::copy(p.begin(), p.end(), in.data());
      std::uint16_t* target = in_place ? in.data() : out.data();
      // rng carries on from where phases() left it. That state is the same for both forms, so
      // whatever the kernel wrapper draws, such as a map or a field, is the same too.
      kernel(k, in.data(), target, n, rng);
      return in_place ? in.bytes(n) : out.bytes(n);
    });
  }
}

TEST_P(FormAgreement, PhaseOffset) {
  // Covers offsets of nothing, a whole turn of 32768, more than a turn backwards and both ends of
  // int32. The smallest is written as a subtraction because 2147483648 does not fit an int.
  for (std::int32_t offset : {0, 1, -1, 32767, 32768, -40000, 2147483647, -2147483647 - 1}) {
    expect_phase_kernel_agrees(simd(), [&](const kernel_set& k, const std::uint16_t* in, std::uint16_t* out,
                                           std::size_t n, test_random&) { k.add_phase_offset(in, out, offset, n); });
  }
}

TEST_P(FormAgreement, GradientCorrection) {
  expect_phase_kernel_agrees(
      simd(), [](const kernel_set& k, const std::uint16_t* in, std::uint16_t* out, std::size_t n, test_random& rng) {
        // The map is drawn over the whole int16 range, so sums with a phase pass both ends of
        // 0..32767.
        std::vector<std::int16_t> map(n);
        fill_random(map.data(), n, rng);
        k.gradient_correction(in, map.data(), out, n);
      });
}

TEST_P(FormAgreement, CyclicCorrection) {
  expect_phase_kernel_agrees(
      simd(), [](const kernel_set& k, const std::uint16_t* in, std::uint16_t* out, std::size_t n, test_random& rng) {
        // Random entries, those past 32767 included: codes keep their phase whatever the table holds.
        std::vector<std::int16_t> table(PHASEKIT_CYCLIC_TABLE_SIZE);
        fill_random(table.data(), table.size(), rng);
        k.cyclic_correction(in, out, table.data(), n);
      });
}

// A module's baseline, one far off the axis over a short range (large
// corrections, clamped ones), and one below epsilon (no correction).
TEST_P(FormAgreement, ParallaxCorrection) {
  // The second baseline is about 0.57 m long against a range of 0.05 m. The first and third are
  // the same 7.7 mm baseline, which lies above an epsilon of 1e-5 but below one of 1.0.
  const phasekit_parallax_t records[] = {
      {1, 0.00765f, 0.00003f, 0.00115f, 2.449f, 32768.0f / 2.449f, 1e-5f, {}},
      {1, -0.5f, 0.25f, -0.125f, 0.05f, 32768.0f / 0.05f, 1e-5f, {}},
      {1, 0.00765f, 0.00003f, 0.00115f, 2.449f, 32768.0f / 2.449f, 1.0f, {}},
  };
  for (const phasekit_parallax_t& record : records) {
    // The kernels are called directly here, so the record has to be checked before it reaches
    // them.
    ASSERT_TRUE(usable_parallax_record(record));
    expect_phase_kernel_agrees(simd(), [&](const kernel_set& k, const std::uint16_t* in, std::uint16_t* out,
                                           std::size_t n, test_random& rng) {
      // Three planes of n values follow each other: x at i, y at n + i and z at 2n + i.
      std::vector<std::int16_t> field(3 * n);
      fill_random(field.data(), 3 * n, rng);
      for (std::size_t i = 0; i < n; i += 13) field[i] = field[n + i] = field[2 * n + i] = 0;  // no direction
      // Three squares of -32768 add up to 3 * 2^30 = 3221225472, more than a signed 32-bit sum can
      // hold. Where both strides meet, as at i = 39, this later write replaces the zeros.
      for (std::size_t i = 5; i < n; i += 17) field[i] = field[n + i] = field[2 * n + i] = -32768;
      k.parallax_correction(in, out, record, field.data(), n);
    });
  }
}

// Field values the float conversions meet in a damaged table as well.
const float special_fields[] = {std::numeric_limits<float>::quiet_NaN(),
                                -std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                -0.0f,
                                std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::max()};

// T is the element type of field and output. Both hold `planes` planes of n elements, one for a
// depth and three for vertices, while the phase has a single plane.
template <typename T, typename Kernel>
void expect_conversion_agrees(const kernel_set& simd, std::size_t planes, Kernel kernel) {
  expect_forms_agree(simd, [&](const kernel_set& k, std::size_t n, std::size_t off) {
    test_random rng(5);
    shifted<std::uint16_t> phase(n, off);
    const auto p = phases(n, rng);
    std::copy(p.begin(), p.end(), phase.data());
    shifted<T> field(planes * n, off), out(planes * n, off);
    for (std::size_t i = 0; i < planes * n; ++i) {
      // About one float in seven is a special value; the others lie within 0.001 of zero in steps
      // of 1e-7. The int16 field takes any value.
      if constexpr (std::is_same_v<T, float>)
        field.data()[i] = rng() % 7 == 0 ? special_fields[rng() % std::size(special_fields)]
                                         : static_cast<float>(static_cast<std::int32_t>(rng() % 20001) - 10000) * 1e-7f;
      else
        field.data()[i] = static_cast<std::int16_t>(rng());
    }
    kernel(k, phase.data(), field.data(), out.data(), n);
    return out.bytes(planes * n);
  });
}

TEST_P(FormAgreement, DepthAndVertices) {
  // The pack stands for phase, field, out and n, passed on in that order.
  expect_conversion_agrees<std::int16_t>(simd(), 1, [](const kernel_set& k, auto... a) { k.depth_int16(a...); });
  expect_conversion_agrees<std::int16_t>(simd(), 3, [](const kernel_set& k, auto... a) { k.vertices_int16(a...); });
  expect_conversion_agrees<float>(simd(), 1, [](const kernel_set& k, auto... a) { k.depth_float(a...); });
  expect_conversion_agrees<float>(simd(), 3, [](const kernel_set& k, auto... a) { k.vertices_float(a...); });
}

TEST_P(FormAgreement, CyclicTables) {
  test_random rng(6);
  for (int round = 0; round < 3; ++round) {
    float coefficients[24];
    // Gives coefficients from -200.0 to 200.0 in steps of 0.1.
    for (float& c : coefficients) c = static_cast<float>(static_cast<int>(rng() % 4001) - 2000) / 10.0f;
    // These are pointers to data members that hold functions, so .* picks the same generator out
    // of either kernel table.
    for (auto generator : {&kernel_set::direct_cyclic_table, &kernel_set::indirect_cyclic_table}) {
      // The different fills, 7 and 9, make an entry that neither form writes show up as a
      // difference.
      std::vector<std::int16_t> a(PHASEKIT_CYCLIC_TABLE_SIZE, 7), b(PHASEKIT_CYCLIC_TABLE_SIZE, 9);
      (portable_kernels().*generator)(a.data(), coefficients);
      (simd().*generator)(b.data(), coefficients);
      ASSERT_EQ(a, b) << "round " << round;
    }
  }
}

// The exported functions run the widest form the processor has and the
// environment allows.
TEST(KernelChoice, ActiveFormIsTheWidestAllowed) {
  // Addresses are compared, not contents, so each getter must return the same table object on
  // every call. No kernel runs here, which is why this test needs no check of the processor.
  EXPECT_EQ(&kernels_of(tq::cpu::simd_form::portable), &portable_kernels());
  EXPECT_EQ(&kernels_of(tq::cpu::simd_form::sse41), &sse_kernels());
  EXPECT_EQ(&kernels_of(tq::cpu::simd_form::avx2), &avx2_kernels());
  EXPECT_EQ(&active_kernels(), &kernels_of(tq::cpu::widest_form()));
}

// The generator turns the row's name into the test's suffix, as in
// Forms/FormAgreement.Quads16/sse.
INSTANTIATE_TEST_SUITE_P(Forms, FormAgreement, testing::ValuesIn(simd_forms),
                         [](const testing::TestParamInfo<simd_form>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessera::phasekit
