// The portable form of every kernel: a loop over the per-pixel rules.

#include "phasekit_kernels.h"
#include "pixel_rules.h"

namespace tessera::phasekit {
namespace {

// The index k counts pixels while c points to bytes; quad16_pixel scales it by the two-byte
// sample.
void quads16_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) quad16_pixel(c, k, i[k], q[k]);
}

void quads24_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q, int bits, std::int16_t margin,
                   std::size_t n) {
  // Bits must be in 1..24, or the shift in the rule leaves its range.
  const quad24_rule rule = make_quad24_rule(bits, margin);
  for (std::size_t k = 0; k < n; ++k) quad24_pixel(c, k, rule, i[k], q[k]);
}

void iq_to_phase(const std::int16_t* i, const std::int16_t* q, std::uint16_t* phase, std::uint16_t* confidence,
                 std::int16_t threshold, std::size_t n) {
  // Phase and confidence are written for every pixel, also for saturated and invalid ones, so
  // neither array keeps old values.
  for (std::size_t k = 0; k < n; ++k) iq_pixel(i[k], q[k], threshold, phase[k], confidence[k]);
}

void add_phase_offset(const std::uint16_t* in, std::uint16_t* out, std::int32_t offset, std::size_t n) {
  // Reducing first keeps the sum in offset_pixel below 65536 whatever offset is passed.
  const std::uint16_t o = reduce_offset(offset);
  for (std::size_t k = 0; k < n; ++k) out[k] = offset_pixel(in[k], o);
}

void gradient_correction(const std::uint16_t* in, const std::int16_t* map, std::uint16_t* out, std::size_t n) {
  // The map needs one entry per pixel, in the same order as the phases.
  for (std::size_t k = 0; k < n; ++k) out[k] = gradient_pixel(in[k], map[k]);
}

void parallax_correction(const std::uint16_t* in, std::uint16_t* out, const phasekit_parallax_t& record,
                         const std::int16_t* field, std::size_t n) {
  const parallax_rule rule = make_parallax_rule(record);
  // An inactive rule returns each phase as it came, so this loop then acts as a plain copy. The
  // field is still indexed at up to 3n - 1, so it must be a full three-plane array either way.
  for (std::size_t k = 0; k < n; ++k) out[k] = parallax_pixel(in[k], rule, field[k], field[n + k], field[2 * n + k]);
}

void depth_int16(const std::uint16_t* phase, const std::int16_t* field_z, std::int16_t* depth, std::size_t n) {
  // Takes the z plane alone, where the vertex kernels take all three planes.
  for (std::size_t k = 0; k < n; ++k) depth[k] = depth_int16_pixel(phase[k], field_z[k]);
}

void vertices_int16(const std::uint16_t* phase, const std::int16_t* field, std::int16_t* vertices, std::size_t n) {
  // Output is planar: x fills the first n values, y the next n and z the last n.
  for (std::size_t k = 0; k < n; ++k) vertex_int16_pixel(phase[k], field, vertices, n, k);
}

void depth_float(const std::uint16_t* phase, const float* field_z, float* depth, std::size_t n) {
  // No rounding or limit applies here, unlike the int16 form; codes come out as negative numbers.
  for (std::size_t k = 0; k < n; ++k) depth[k] = depth_float_pixel(phase[k], field_z[k]);
}

void vertices_float(const std::uint16_t* phase, const float* field, float* vertices, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) vertex_float_pixel(phase[k], field, vertices, n, k);
}

void direct_cyclic_table(std::int16_t* table, const float* coefficients) {
  // One entry per valid phase, computed in isolation, so an entry's index is the phase it
  // corrects.
  for (std::uint32_t p = 0; p < phase_turn; ++p) table[p] = direct_entry(coefficients, static_cast<std::uint16_t>(p));
  std::fill(table + phase_turn, table + PHASEKIT_CYCLIC_TABLE_SIZE, std::int16_t{0});
}

void indirect_cyclic_table(std::int16_t* table, const float* coefficients) {
  for (std::uint32_t p = 0; p < phase_turn; ++p)
    table[p] = indirect_entry(coefficients, static_cast<std::uint16_t>(p));
  // Entries from 32768 upwards belong to no valid phase and are set to 0.
  std::fill(table + phase_turn, table + PHASEKIT_CYCLIC_TABLE_SIZE, std::int16_t{0});
}

}  // namespace

const kernel_set& portable_kernels() {
  static constexpr kernel_set set{quads16_to_iq,  quads24_to_iq,       iq_to_phase,        add_phase_offset,
                                  gradient_correction, parallax_correction, depth_int16,  vertices_int16,
                                  depth_float,    vertices_float,      direct_cyclic_table, indirect_cyclic_table};
  return set;
}

void cyclic_correction(const std::uint16_t* in, std::uint16_t* out, const std::int16_t* table, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out[k] = cyclic_pixel(in[k], table);
}

}  // namespace tessera::phasekit
