// Raw sensor bytes into both converters, in every form: the forms must agree
// and every I/Q pair must be the saturation marker or within the format's
// range.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "phasekit_kernels.h"
#include "tq/cpu.h"

namespace {

using tessera::phasekit::kernel_set;

// Passes a pair only if both halves carry the marker or both lie within the limit. A lone 32767
// aborts, as both limits used here, 4094 and 32766, are below it.
void check_pairs(const std::vector<std::int16_t>& i, const std::vector<std::int16_t>& q, int limit) {
  for (std::size_t k = 0; k < i.size(); ++k) {
    const bool marker = i[k] == 32767 && q[k] == 32767;
    if (!marker && (std::abs(i[k]) > limit || std::abs(q[k]) > limit)) std::abort();
  }
}

template <typename Run>
void every_form(std::size_t n, int limit, Run run) {
  // The portable result is the reference. Only it is range-checked, since the other forms must
  // equal it exactly.
  std::vector<std::int16_t> i1(n), q1(n), i2(n), q2(n);
  run(tessera::phasekit::portable_kernels(), i1.data(), q1.data());
  check_pairs(i1, q1, limit);
  if (tq::cpu::has_sse41()) {
    run(tessera::phasekit::sse_kernels(), i2.data(), q2.data());
    if (i1 != i2 || q1 != q2) std::abort();
  }
  if (tq::cpu::has_avx2()) {
    run(tessera::phasekit::avx2_kernels(), i2.data(), q2.data());
    if (i1 != i2 || q1 != q2) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The kernels check no arguments, so bits must already be in 1..24: a byte of 23 gives 24, a
  // byte of 24 gives 1.
  const int bits = 1 + data[0] % 24;
  const auto margin = static_cast<std::int16_t>(data[1] | (data[2] << 8));
  const std::vector<std::uint8_t> raw(data + 3, data + size);
  // A pixel takes four samples of 2 or 4 bytes. With 35 raw bytes n16 is 4 and n24 is 2, and the
  // last 3 bytes go unread.
  const std::size_t n16 = raw.size() / 8, n24 = raw.size() / 16;
  const std::uint8_t* const c16[4] = {raw.data(), raw.data() + 2 * n16, raw.data() + 4 * n16, raw.data() + 6 * n16};
  const std::uint8_t* const c24[4] = {raw.data(), raw.data() + 4 * n24, raw.data() + 8 * n24, raw.data() + 12 * n24};
  // With -2048 reserved for saturation, valid samples span -2047..2047, so a difference reaches at
  // most 4094.
  every_form(n16, 4094,
             [&](const kernel_set& k, std::int16_t* i, std::int16_t* q) { k.quads16_to_iq(c16, i, q, n16); });
  every_form(n24, 32766, [&](const kernel_set& k, std::int16_t* i, std::int16_t* q) {
    k.quads24_to_iq(c24, i, q, bits, margin, n24);
  });
  return 0;
}
