// Every kernel form: a form's SIMD blocks (none for the portable form) for
// the leading pixels, the per-pixel rules for the rest.

#include <cstring>

#include "block_set.h"
#include "phasekit_kernels.h"
#include "sse_forms.h"

namespace tessera::phasekit {
namespace {

// How many leading pixels the blocks of form B handled.
template <const block_set* B, typename Blocks, typename... Args>
std::size_t leading(Blocks block_set::*blocks, Args... args) {
  // The portable form has no block set, so the call is discarded at compile time and the per-pixel
  // loop starts at 0. Otherwise the member pointer picks one block function, whose answer is where
  // the caller's loop resumes: with blocks of 16 pixels and n = 1003, blocks cover 0 to 991 and
  // the loop 992 to 1002.
  if constexpr (B == nullptr)
    return 0;
  else
    return (B->*blocks)(args...);
}

template <const block_set* B>
void quads16_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q, std::size_t n) {
  // The index k stays absolute after the blocks, so the tail uses the same pointers and no base
  // needs moving.
  for (std::size_t k = leading<B>(&block_set::quads16_to_iq, c, i, q, n); k < n; ++k) quad16_pixel(c, k, i[k], q[k]);
}

template <const block_set* B>
void quads24_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q, int bits, std::int16_t margin,
                   std::size_t n) {
  // Built once and handed to both blocks and tail, so one call cannot mix two shifts or
  // thresholds.
  const quad24_rule rule = make_quad24_rule(bits, margin);
  for (std::size_t k = leading<B>(&block_set::quads24_to_iq, c, i, q, rule, n); k < n; ++k)
    quad24_pixel(c, k, rule, i[k], q[k]);
}

template <const block_set* B>
void iq_to_phase(const std::int16_t* i, const std::int16_t* q, std::uint16_t* phase, std::uint16_t* confidence,
                 std::int16_t threshold, std::size_t n) {
  // The threshold goes unchanged to both parts; a pixel's result must not depend on whether it
  // falls in a block or in the tail.
  for (std::size_t k = leading<B>(&block_set::iq_to_phase, i, q, phase, confidence, threshold, n); k < n; ++k)
    iq_pixel(i[k], q[k], threshold, phase[k], confidence[k]);
}

template <const block_set* B>
void add_phase_offset(const std::uint16_t* in, std::uint16_t* out, std::int32_t offset, std::size_t n) {
  // Blocks and tail both take the offset already reduced to 0..32767, not the signed argument.
  const std::uint16_t o = reduce_offset(offset);
  for (std::size_t k = leading<B>(&block_set::add_phase_offset, in, out, o, n); k < n; ++k)
    out[k] = offset_pixel(in[k], o);
}

template <const block_set* B>
void gradient_correction(const std::uint16_t* in, const std::int16_t* map, std::uint16_t* out, std::size_t n) {
  // Each output depends only on the same index of the inputs, so the tail also works when out is
  // in.
  for (std::size_t k = leading<B>(&block_set::gradient_correction, in, map, out, n); k < n; ++k)
    out[k] = gradient_pixel(in[k], map[k]);
}

template <const block_set* B>
void cyclic_correction(const std::uint16_t* in, std::uint16_t* out, const std::int16_t* table, std::size_t n) {
  // The table is indexed by phase value, not by pixel, so it is passed whole to both parts.
  for (std::size_t k = leading<B>(&block_set::cyclic_correction, in, out, table, n); k < n; ++k)
    out[k] = cyclic_pixel(in[k], table);
}

template <const block_set* B>
void parallax_correction(const std::uint16_t* in, std::uint16_t* out, const phasekit_parallax_t& record,
                         const std::int16_t* field, std::size_t n) {
  const parallax_rule rule = make_parallax_rule(record);
  // An offset of zero length or below epsilon leaves phases as they are. Neither the blocks nor
  // the field are touched then, and an in-place call skips the copy because memcpy needs separate
  // buffers.
  if (!rule.active) {
    if (in != out) std::memcpy(out, in, n * sizeof *out);
    return;
  }
  // The field holds three planes of n values, so the blocks need the full n to find y at n + k and
  // z at 2n + k.
  for (std::size_t k = leading<B>(&block_set::parallax_correction, in, out, rule, field, n); k < n; ++k)
    out[k] = parallax_pixel(in[k], rule, field[k], field[n + k], field[2 * n + k]);
}

template <const block_set* B>
void depth_int16(const std::uint16_t* phase, const std::int16_t* field_z, std::int16_t* depth, std::size_t n) {
  for (std::size_t k = leading<B>(&block_set::depth_int16, phase, field_z, depth, n); k < n; ++k)
    depth[k] = depth_int16_pixel(phase[k], field_z[k]);
}

template <const block_set* B>
void vertices_int16(const std::uint16_t* phase, const std::int16_t* field, std::int16_t* vertices, std::size_t n) {
  // n is the plane stride as well as the pixel count; passing only the remaining count would
  // misplace y and z.
  for (std::size_t k = leading<B>(&block_set::vertices_int16, phase, field, vertices, n); k < n; ++k)
    vertex_int16_pixel(phase[k], field, vertices, n, k);
}

template <const block_set* B>
void depth_float(const std::uint16_t* phase, const float* field_z, float* depth, std::size_t n) {
  for (std::size_t k = leading<B>(&block_set::depth_float, phase, field_z, depth, n); k < n; ++k)
    depth[k] = depth_float_pixel(phase[k], field_z[k]);
}

template <const block_set* B>
void vertices_float(const std::uint16_t* phase, const float* field, float* vertices, std::size_t n) {
  for (std::size_t k = leading<B>(&block_set::vertices_float, phase, field, vertices, n); k < n; ++k)
    vertex_float_pixel(phase[k], field, vertices, n, k);
}

void direct_cyclic_table(std::int16_t* table, const float* coefficients) {
  for (std::uint32_t p = 0; p < phase_turn; ++p) table[p] = direct_entry(coefficients, static_cast<std::uint16_t>(p));
  // Only phases below 32768 look up an entry; the rest of the table is zeroed so that its whole
  // length is defined.
  std::fill(table + phase_turn, table + PHASEKIT_CYCLIC_TABLE_SIZE, std::int16_t{0});
}

void indirect_cyclic_table(std::int16_t* table, const float* coefficients) {
  // Each entry is solved on its own from its phase, so the order of the loop does not matter.
  for (std::uint32_t p = 0; p < phase_turn; ++p) table[p] = indirect_entry(coefficients, static_cast<std::uint16_t>(p));
  std::fill(table + phase_turn, table + PHASEKIT_CYCLIC_TABLE_SIZE, std::int16_t{0});
}

using table_generator = void (*)(std::int16_t* table, const float* coefficients);

template <const block_set* B>
constexpr kernel_set kernels(table_generator direct, table_generator indirect) {
  // The order must follow the members of kernel_set. Several kernels differ only in their
  // parameter types, and the two table generators share one type, so swapping those two would
  // still compile.
  return {quads16_to_iq<B>,
          quads24_to_iq<B>,
          iq_to_phase<B>,
          add_phase_offset<B>,
          gradient_correction<B>,
          cyclic_correction<B>,
          parallax_correction<B>,
          depth_int16<B>,
          vertices_int16<B>,
          depth_float<B>,
          vertices_float<B>,
          direct,
          indirect};
}

}  // namespace

const kernel_set& portable_kernels() {
  static constexpr kernel_set set = kernels<nullptr>(direct_cyclic_table, indirect_cyclic_table);
  return set;
}

const kernel_set& sse_kernels() {
  // Only the address of the block set is needed at compile time; its function pointers are read
  // when a kernel runs.
  static constexpr kernel_set set = kernels<&sse_blocks>(sse::direct_cyclic_table, sse::indirect_cyclic_table);
  return set;
}

// The cyclic tables are made once per configuration: their SSE form serves.
const kernel_set& avx2_kernels() {
  static constexpr kernel_set set = kernels<&avx2_blocks>(sse::direct_cyclic_table, sse::indirect_cyclic_table);
  return set;
}

}  // namespace tessera::phasekit
