// The exported C functions: argument checks, then the chosen kernel form.
// Nothing here throws; rules: include/phasekit.h.

#include <cstring>

#include "argument_checks.h"
#include "configure_tables.h"
#include "phasekit.h"
#include "phasekit_kernels.h"

using namespace tessera::phasekit;

namespace {

constexpr int ok = 0;
constexpr int refused = -1;

// Maps a table builder's verdict to the C return code. By the header's rules -1 can still come
// with neutral output written, so it does not mean the buffer is untouched.
int result(bool accepted) { return accepted ? ok : refused; }

// Widens before multiplying, so 65536 x 65536 does not overflow 32 bits where size_t has 64. Both
// sizes must be positive, as a negative one would convert to a huge count.
std::size_t pixel_count(std::int32_t width, std::int32_t height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// The array pointer is tested first, because the short circuit is what keeps components[0] from
// being read through null.
bool components_missing(const std::uint8_t* const components[4]) {
  return components == nullptr || any_null(components[0], components[1], components[2], components[3]);
}

using table_generator = void (*)(std::int16_t*, const float*);

// The member pointer names the generator, and the active kernel set supplies its form at the call.
// Null or overlapping arguments return with nothing written, while non-finite coefficients leave
// an identity table.
int generate_cyclic_table(std::int16_t* table, const float* coefficients, table_generator kernel_set::*generator) {
  if (any_null(table, coefficients) ||
      overlap_refused({plane_of(coefficients, PHASEKIT_CYCLIC_COEFFICIENTS)},
                      {plane_of(table, PHASEKIT_CYCLIC_TABLE_SIZE)}))
    return refused;
  // Must follow the overlap test, so that the clearing cannot touch the coefficients, and precede
  // the generator, which requires finite ones.
  if (!finite_values(coefficients, PHASEKIT_CYCLIC_COEFFICIENTS)) {
    std::memset(table, 0, PHASEKIT_CYCLIC_TABLE_SIZE * sizeof *table);
    return refused;
  }
  (active_kernels().*generator)(table, coefficients);
  return ok;
}

// Phase to depth (one plane of field and output) or vertices (three).
template <typename T>
int convert_phase(const std::uint16_t* phase, const T* field, T* out, std::size_t n, std::size_t planes,
                  void (*kernel_set::*kernel)(const std::uint16_t*, const T*, T*, std::size_t)) {
  // Field and output are measured in planes: with n = 100, depth covers 100 values of each and
  // vertices 300, while the phase stays at 100.
  if (any_null(phase, field, out) ||
      overlap_refused({plane_of(phase, n), plane_of(field, planes * n)}, {plane_of(out, planes * n)}))
    return refused;
  (active_kernels().*kernel)(phase, field, out, n);
  return ok;
}

}  // namespace

extern "C" {

int phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(const uint8_t* const components[4], int16_t* i, int16_t* q,
                                                   size_t n) {
  if (components_missing(components) || any_null(i, q)) return refused;
  // The size is in bytes because the components are byte pointers: one 2-byte word per sample.
  const std::size_t bytes = 2 * n;
  if (overlap_refused({{components[0], bytes}, {components[1], bytes}, {components[2], bytes}, {components[3], bytes}},
                      {plane_of(i, n), plane_of(q, n)}))
    return refused;
  active_kernels().quads16_to_iq(components, i, q, n);
  return ok;
}

int phasekit_orla_1_1_24bits_quads_to_i_and_q_simd(const uint8_t* const components[4], int16_t* i, int16_t* q,
                                                   int32_t bits, int16_t margin, size_t n) {
  // The range test on bits keeps the shift by 24 - bits within 0..23. The margin needs no test, as
  // a negative one counts as 0.
  if (components_missing(components) || any_null(i, q) || bits < 1 || bits > 24) return refused;
  const std::size_t bytes = 4 * n;
  if (overlap_refused({{components[0], bytes}, {components[1], bytes}, {components[2], bytes}, {components[3], bytes}},
                      {plane_of(i, n), plane_of(q, n)}))
    return refused;
  active_kernels().quads24_to_iq(components, i, q, bits, margin, n);
  return ok;
}

int phasekit_i_and_q_to_phase_and_confidence_simd(const int16_t* i, const int16_t* q, uint16_t* phase,
                                                  uint16_t* confidence, int16_t invalid_threshold, size_t n) {
  if (any_null(i, q, phase, confidence) ||
      overlap_refused({plane_of(i, n), plane_of(q, n)}, {plane_of(phase, n), plane_of(confidence, n)}))
    return refused;
  // Any threshold is accepted. Confidence is never below 0, so a negative threshold marks no pixel
  // invalid, while 0 marks those with I = Q = 0.
  active_kernels().iq_to_phase(i, q, phase, confidence, invalid_threshold, n);
  return ok;
}

int phasekit_cyclic_error_correction_lut(const uint16_t* phase_in, uint16_t* phase_out, const int16_t* table,
                                         size_t n) {
  // The table's extent is the fixed 65536 entries, whatever n is: every uint16 phase, codes
  // included, has its own entry.
  if (any_null(phase_in, phase_out, table) ||
      overlap_refused({plane_of(phase_in, n), plane_of(table, PHASEKIT_CYCLIC_TABLE_SIZE)}, {plane_of(phase_out, n)}))
    return refused;
  active_kernels().cyclic_correction(phase_in, phase_out, table, n);
  return ok;
}

int phasekit_add_phase_offset_simd(const uint16_t* phase_in, uint16_t* phase_out, int32_t offset, size_t n) {
  if (any_null(phase_in, phase_out) || overlap_refused({plane_of(phase_in, n)}, {plane_of(phase_out, n)}))
    return refused;
  // The offset needs no range check, because the kernel reduces it modulo 32768 before adding:
  // 40000 acts as 7232 and -1 as 32767.
  active_kernels().add_phase_offset(phase_in, phase_out, offset, n);
  return ok;
}

int phasekit_gradient_distortion_correction_simd(const uint16_t* phase_in, const int16_t* map, uint16_t* phase_out,
                                                 size_t n) {
  // The map has one entry per pixel, hence n values. It stands between input and output in the
  // argument list, unlike the table of the cyclic correction.
  if (any_null(phase_in, map, phase_out) ||
      overlap_refused({plane_of(phase_in, n), plane_of(map, n)}, {plane_of(phase_out, n)}))
    return refused;
  active_kernels().gradient_correction(phase_in, map, phase_out, n);
  return ok;
}

int phasekit_parallax_correction_with_int16_vectors_simd(const uint16_t* phase_in, uint16_t* phase_out,
                                                         const phasekit_parallax_t* record, const int16_t* field,
                                                         size_t n) {
  // These refusals come first and write nothing, since the copy below needs two valid phase planes
  // that do not partially overlap.
  if (any_null(phase_in, phase_out) || overlap_refused({plane_of(phase_in, n)}, {plane_of(phase_out, n)}))
    return refused;
  // Without a field or a generated record there is nothing to correct with:
  // the phase goes through unchanged, so the frame stays usable.
  if (any_null(record, field) || !usable_parallax_record(*record) ||
      overlap_refused({plane_of(field, 3 * n)}, {plane_of(phase_out, n)})) {
    // An in-place call already holds the unchanged phase, so only separate planes are copied.
    if (phase_in != phase_out) std::memmove(phase_out, phase_in, n * sizeof *phase_out);
    // Here -1 comes with a filled output, so a caller may go on with the frame uncorrected.
    return refused;
  }
  // The kernel takes the record by reference and relies on the null and usability tests above.
  active_kernels().parallax_correction(phase_in, phase_out, *record, field, n);
  return ok;
}

int phasekit_phase_to_depth_int16_simd(const uint16_t* phase, const int16_t* field_z, int16_t* depth, size_t n) {
  // Expects the z plane alone, which starts at field + 2n of a full field. A phase of 16384 with z
  // = 7500 gives (16384 * 7500 + 16384) >> 15 = 3750 mm.
  return convert_phase(phase, field_z, depth, n, 1, &kernel_set::depth_int16);
}

int phasekit_phase_to_planar_vertices_int16_simd(const uint16_t* phase, const int16_t* field, int16_t* vertices,
                                                 size_t n) {
  // Pixel k is written to vertices[k], [n + k] and [2n + k]. An invalid or saturated pixel keeps
  // its code in z, with x and y at 0.
  return convert_phase(phase, field, vertices, n, 3, &kernel_set::vertices_int16);
}

int phasekit_phase_to_depth_float_simd(const uint16_t* phase, const float* field_z, float* depth, size_t n) {
  // The float field is in metres per phase unit, so depth is a plain product. Codes come out
  // negative, which tells them from distances.
  return convert_phase(phase, field_z, depth, n, 1, &kernel_set::depth_float);
}

int phasekit_phase_to_planar_vertices_float_simd(const uint16_t* phase, const float* field, float* vertices,
                                                 size_t n) {
  // Category codes turn negative in z: phase 33000 gives -(33000 - 768 - 32000) = -232.
  return convert_phase(phase, field, vertices, n, 3, &kernel_set::vertices_float);
}

int phasekit_gradient_distortion_correction_map_scalar(const float* coefficients, int16_t* map, int32_t width,
                                                       int32_t height) {
  // The size tests must stand before pixel_count in this chain, as it relies on positive sizes.
  if (any_null(coefficients, map) || width <= 0 || height <= 0 ||
      overlap_refused({plane_of(coefficients, PHASEKIT_GRADIENT_COEFFICIENTS)},
                      {plane_of(map, pixel_count(width, height))}))
    return refused;
  return result(gradient_map(coefficients, map, width, height));
}

int phasekit_radial_to_cartesian_projection_estimate_scalar(float* projection, const phasekit_intrinsics_t* intrinsics,
                                                            int32_t width, int32_t height) {
  if (any_null(projection, intrinsics) || width <= 0 || height <= 0) return refused;
  // Unusable intrinsics give -1 and (0, 0) for every pixel, which the vector-field functions turn
  // into the straight-ahead direction.
  return result(pinhole_projection(projection, *intrinsics, width, height));
}

int phasekit_radial_to_cartesian_projection_estimate_fisheye_scalar(float* projection,
                                                                    const phasekit_intrinsics_t* intrinsics,
                                                                    int32_t width, int32_t height) {
  if (any_null(projection, intrinsics) || width <= 0 || height <= 0) return refused;
  // Same output layout as the pinhole estimate, so either can feed the vector fields. k5 is not
  // used by this lens model.
  return result(fisheye_projection(projection, *intrinsics, width, height));
}

int phasekit_radial_to_cartesian_projection_fisheye_scalar(float* remap, const phasekit_intrinsics_t* intrinsics,
                                                           int32_t width, int32_t height) {
  if (any_null(remap, intrinsics) || width <= 0 || height <= 0) return refused;
  // The remap has y downward, the projection estimates y upward, so the two tables are not
  // interchangeable despite their equal size.
  return result(fisheye_remap(remap, *intrinsics, width, height));
}

int phasekit_radial_to_cartesian_vector_field_int16_scalar(const float* projection, int16_t* field, float range_m,
                                                           size_t n) {
  // Input is interleaved pairs, 2n floats, and output is three separate planes, 3n values. Here n
  // counts pixels, not floats.
  if (any_null(projection, field) || overlap_refused({plane_of(projection, 2 * n)}, {plane_of(field, 3 * n)}))
    return refused;
  // A range of 5 m puts 5000 in z for an on-axis pixel. An unusable range writes nothing, so the
  // buffer keeps its earlier contents.
  return result(vector_field_int16(projection, field, range_m, n));
}

int phasekit_radial_to_cartesian_vector_field_float_scalar(const float* projection, float* field, float range_m,
                                                           size_t n) {
  if (any_null(projection, field) || overlap_refused({plane_of(projection, 2 * n)}, {plane_of(field, 3 * n)}))
    return refused;
  // Stores range / 32768 times the direction: 5 m gives about 0.00015259 in z on the axis.
  return result(vector_field_float(projection, field, range_m, n));
}

int phasekit_generate_direct_cyclic_error_12_harmonics_lut_simd(int16_t* table, const float* coefficients) {
  // For an error that depends on the measured phase: the table is its negated, rounded value. With
  // a1 = 10 and the rest 0, table[0] is -10.
  return generate_cyclic_table(table, coefficients, &kernel_set::direct_cyclic_table);
}

int phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd(int16_t* table, const float* coefficients) {
  // For an error that depends on the true phase, so each entry is solved by iteration. The
  // coefficients have the same layout, and a mix-up with the direct form is not detected.
  return generate_cyclic_table(table, coefficients, &kernel_set::indirect_cyclic_table);
}

int phasekit_generate_parallax_data_for_int16_vectors_scalar(phasekit_parallax_t* record, const float* offset,
                                                             const phasekit_intrinsics_t* intrinsics, float epsilon,
                                                             float range_m) {
  // The field carries the lens, so the intrinsics are checked but not read.
  if (any_null(record, offset, intrinsics) ||
      overlap_refused({plane_of(offset, 3)}, {plane_of(record, 1)}))
    return refused;
  // An unusable range clears the record, so valid is 0 and a later correction copies the phase
  // through instead of using old data.
  return result(parallax_record(*record, offset, epsilon, range_m));
}

}  // extern "C"
