/*
 * phasekit: the depth-math library of the camera library.
 *
 * Every value convention, record layout, buffer size and numeric rule of the
 * library is written down here, once. The sources refer to this header.
 *
 * RESULTS
 *   Every function returns 0 on success and -1 on an argument it refuses.
 *   Nothing is thrown across this interface. The per-frame functions allocate
 *   nothing and log nothing; the library keeps no state apart from the choice
 *   between its SSE4.1 and portable forms, made once (SSE when the CPU has
 *   SSE4.1, portable when it has not or when TQ_FORCE_PORTABLE=1 is set).
 *   Both forms give bit-identical results for every function. Neither has
 *   an alignment or length precondition: any pointer, any n.
 *
 * REFUSED ARGUMENTS
 *   - A null pointer, or a width or height <= 0: -1, nothing written.
 *     Exception: parallax correction with a null field or a record that was
 *     never generated copies the phase unchanged and returns -1.
 *   - In-place calls are allowed when input and output are the same plane
 *     (same start, same size). Planes that partially overlap are refused.
 *   - A configure-time function given unusable values returns -1 but still
 *     writes its neutral output, so that a table left over from an earlier
 *     configuration never survives by accident:
 *       non-finite coefficients           -> all-zero table or map (identity);
 *       range not finite or <= 0          -> all-zero parallax record; the
 *                                            vector-field functions write
 *                                            nothing (no field fits);
 *       zero or non-finite focal length,  -> projection (0, 0) and remap (0, 0)
 *       or any non-finite intrinsic          for every pixel (on-axis).
 *
 * PHASE (uint16)
 *   0..32767  one turn of the unambiguous range in question.
 *   32768     never produced; read as invalid.
 *   32769     invalid (no signal).
 *   32770     saturated.
 *   32771..33535  filter category codes carried by dealiasing as depth code
 *             + 768; only the depth conversions read them.
 *   Every correction leaves a value >= 32768 unchanged; valid results wrap
 *   modulo 32768.
 *
 * I AND Q (int16)
 *   I = Q = 32767 marks a saturated pixel. Valid values are clamped to
 *   +-32766, so a valid pixel never carries the marker.
 *   components[0..3] are the samples at 0, 90, 180 and 270 degrees; a sample
 *   at step t is proportional to cos(phi - t). I = s0 - s2, Q = s1 - s3,
 *   phi = atan2(Q, I).
 *
 *   16-bit format: each little-endian word holds a 12-bit signed sample in
 *   bits 0..11 (sign-extended; bits 12..15 ignored). -2048 in any component
 *   gives I = Q = 32767.
 *   24-bit format: each pixel is a little-endian 4-byte container with the
 *   value in bits 0..23 (top byte ignored). Samples are scaled as
 *   raw >> (24 - bits); bits outside 1..24 is refused. A pixel is saturated
 *   when any raw value >= 2^24 - 1 - (margin << (24 - bits)); a negative
 *   margin counts as 0.
 *
 * PHASE AND CONFIDENCE
 *   confidence = min(|I| + |Q|, 32767), computed in 32 bits.
 *   phase: r = min(|I|,|Q|) / max(|I|,|Q|) (correctly rounded division, 0 when
 *   both are 0); a = r (1.0000705 - r^2 (0.33166116 - r^2 (0.18813714 -
 *   r^2 (0.097344235 - 0.026403261 r^2)))) in single precision;
 *   a = 1.5707964 - a when |Q| > |I|; a = 3.1415927 - a when I < 0;
 *   a = 6.2831855 - a when Q < 0; phase = trunc(a * 5215.189 + 0.5) & 0x7FFF.
 *   I = 32767 gives phase 32770, confidence 0. confidence <= invalid_threshold
 *   gives phase 32769, confidence 0.
 *
 * CYCLIC ERROR
 *   Table: 65536 int16 entries. For p < 32768: out = (p + table[p]) mod 32768;
 *   entries >= 32768 are 0. An all-zero table is the identity.
 *   Coefficients: exactly 24 floats a1, b1, ..., a12, b12 in phase units;
 *   e(t) = sum over h of a_h cos(h t) + b_h sin(h t), t = 2 pi p / 32768,
 *   summed in single precision in the order h = 1..12, a before b.
 *   Direct table:   table[p] = -round(e(p)).
 *   Indirect table: the error lies on the true phase, measured = t + e(t);
 *                   t <- p - e(t) from t = p until the step is below 0.01, at
 *                   most 16 steps; table[p] = round(t - p).
 *   round is to nearest, ties to even; entries are clamped to +-32767. Both
 *   forms use one single-precision sine/cosine routine of the library.
 *
 * PHASE OFFSET
 *   The offset is reduced modulo 32768 first, then added modulo 32768.
 *
 * GRADIENT
 *   Coefficients: exactly 21 floats of a degree-5 polynomial in
 *   u = (x - w/2) / (w/2), v = (y - h/2) / (h/2) (x column, y row), graded
 *   order 1; u, v; u^2, uv, v^2; u^3, u^2 v, u v^2, v^3; ...
 *   map = round(value) clamped to +-32767, the phase error in phase units.
 *   Correction: out = (p - map[i]) mod 32768.
 *
 * LENS MODELS (normalised coordinates)
 *   Pinhole, y downward, r^2 = x^2 + y^2, D = 1 + k1 r^2 + k2 r^4 + k3 r^6:
 *     x_d = x D + 2 k4 x y + k5 (r^2 + 2 x^2)
 *     y_d = y D + k4 (r^2 + 2 y^2) + 2 k5 x y
 *   Fisheye: theta_d = theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 +
 *     k4 theta^8), k5 unused; (x_d, y_d) lies along (x, y) at radius theta_d.
 *
 * PROJECTION ESTIMATE (2 floats per pixel, interleaved x, y)
 *   Undistorted coordinates on the plane z = 1, x right and y UP.
 *   Pinhole: fixed-point inversion, at most 20 steps, stopping when both
 *   coordinates move by less than 1e-7. Fisheye: iteration on theta with the
 *   same stop rule, theta limited to 89.9 degrees; then (x, y) = (x_d, y_d)
 *   tan(theta) / theta_d.
 *
 * FISHEYE REMAP TABLE (2 floats per pixel)
 *   For each pixel of the rectified pinhole image with the same fx, fy, cx, cy:
 *   the normalised fisheye coordinates (y DOWNWARD) of the captured pixel to
 *   read, u = x fx + cx, v = y fy + cy.
 *
 * VECTOR FIELDS (3 planes of n: x, y, then z at field + 2n)
 *   Unit direction d = (x, y, 1) / sqrt(x^2 + y^2 + 1) of each projection.
 *   int16: round(d * range_m * 1000) clamped to +-32767 (exact for ranges
 *   below 32.768 m), i.e. millimetres per turn. float: d * range_m / 32768,
 *   metres per phase unit.
 *
 * PHASE TO DEPTH AND VERTICES
 *   int16: value = (p * F + 16384) >> 15 in 32 bits (arithmetic shift),
 *          clamped to +-32000, millimetres.
 *   float: value = p * F, metres.
 *   Codes:    phase          int16   float
 *             32768, 32769   32001   -1.0
 *             32770          32002   -2.0
 *             32771..33535   p - 768 -(p - 768 - 32000)
 *             above 33535    32001   -1.0
 *   Vertices put the code in z and 0 in x and y.
 *
 * PARALLAX
 *   The generator reads the first three floats of the offset record: the
 *   emitter relative to the sensor in metres, in the field's frame (x right,
 *   y up, z forward). An all-zero record means no correction.
 *   Correction for a valid p: m = p * range / 32768; u = the int16 field's
 *   direction, normalised (its scale does not matter); when |b| >= epsilon,
 *   |b| > 0 and m >= |b|: r = (4 m^2 - |b|^2) / (4 m - 2 u.b), the exact
 *   solution of |r u - b| + r = 2 m, and
 *   out = (p + round((r - m) * phase_per_metre)) mod 32768. Otherwise, and for
 *   codes, p is unchanged.
 */
#ifndef PHASEKIT_H
#define PHASEKIT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PHASEKIT_API __attribute__((visibility("default")))

/* Lens intrinsics, 44 bytes. */
typedef struct phasekit_intrinsics_t {
  uint32_t unused[2]; /* callers put width and height or zeros; not read */
  float fx, fy, cx, cy;
  float k1, k2, k3, k4, k5;
} phasekit_intrinsics_t;

/* Parallax record, 64 bytes. */
typedef struct phasekit_parallax_t {
  uint32_t valid;        /* 1 once generated */
  float b_x, b_y, b_z;   /* emitter relative to the sensor, metres */
  float range_m;         /* unambiguous range of the phase, metres */
  float phase_per_metre; /* 32768 / range_m */
  float epsilon;         /* smallest baseline worth correcting, metres */
  uint8_t reserved[36];  /* zero */
} phasekit_parallax_t;

#ifdef __cplusplus
static_assert(sizeof(phasekit_intrinsics_t) == 44, "intrinsics record is 44 bytes");
static_assert(sizeof(phasekit_parallax_t) == 64, "parallax record is 64 bytes");
#else
_Static_assert(sizeof(phasekit_intrinsics_t) == 44, "intrinsics record is 44 bytes");
_Static_assert(sizeof(phasekit_parallax_t) == 64, "parallax record is 64 bytes");
#endif

#define PHASEKIT_PHASE_INVALID 32769u
#define PHASEKIT_PHASE_SATURATED 32770u
#define PHASEKIT_DEPTH_INVALID 32001
#define PHASEKIT_DEPTH_SATURATED 32002
#define PHASEKIT_IQ_SATURATED 32767
#define PHASEKIT_CYCLIC_TABLE_SIZE 65536
#define PHASEKIT_CYCLIC_COEFFICIENTS 24
#define PHASEKIT_GRADIENT_COEFFICIENTS 21

/* Raw samples to I and Q. Each component holds n samples: 2n bytes in the
 * 16-bit format, 4n bytes in the 24-bit one; i and q hold n values. */
PHASEKIT_API int phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(const uint8_t* const components[4], int16_t* i,
                                                                int16_t* q, size_t n);
PHASEKIT_API int phasekit_orla_1_1_24bits_quads_to_i_and_q_simd(const uint8_t* const components[4], int16_t* i,
                                                                int16_t* q, int32_t bits, int16_t margin, size_t n);
PHASEKIT_API int phasekit_i_and_q_to_phase_and_confidence_simd(const int16_t* i, const int16_t* q, uint16_t* phase,
                                                               uint16_t* confidence, int16_t invalid_threshold,
                                                               size_t n);

/* Per-frame corrections. */
PHASEKIT_API int phasekit_cyclic_error_correction_lut(const uint16_t* phase_in, uint16_t* phase_out,
                                                      const int16_t* table, size_t n);
PHASEKIT_API int phasekit_add_phase_offset_simd(const uint16_t* phase_in, uint16_t* phase_out, int32_t offset,
                                                size_t n);
PHASEKIT_API int phasekit_gradient_distortion_correction_simd(const uint16_t* phase_in, const int16_t* map,
                                                              uint16_t* phase_out, size_t n);
PHASEKIT_API int phasekit_parallax_correction_with_int16_vectors_simd(const uint16_t* phase_in, uint16_t* phase_out,
                                                                      const phasekit_parallax_t* record,
                                                                      const int16_t* field, size_t n);

/* Phase to depth and planar vertices. `field_z` is the z plane of a field,
 * `field` and `vertices` hold three planes of n. */
PHASEKIT_API int phasekit_phase_to_depth_int16_simd(const uint16_t* phase, const int16_t* field_z, int16_t* depth,
                                                    size_t n);
PHASEKIT_API int phasekit_phase_to_planar_vertices_int16_simd(const uint16_t* phase, const int16_t* field,
                                                              int16_t* vertices, size_t n);
PHASEKIT_API int phasekit_phase_to_depth_float_simd(const uint16_t* phase, const float* field_z, float* depth,
                                                    size_t n);
PHASEKIT_API int phasekit_phase_to_planar_vertices_float_simd(const uint16_t* phase, const float* field,
                                                              float* vertices, size_t n);

/* Configure-time tables. `map` holds width * height values, `projection` and
 * `remap` 2 * width * height floats, `table` 65536 entries. */
PHASEKIT_API int phasekit_gradient_distortion_correction_map_scalar(const float* coefficients, int16_t* map,
                                                                    int32_t width, int32_t height);
PHASEKIT_API int phasekit_radial_to_cartesian_projection_estimate_scalar(float* projection,
                                                                         const phasekit_intrinsics_t* intrinsics,
                                                                         int32_t width, int32_t height);
PHASEKIT_API int phasekit_radial_to_cartesian_projection_estimate_fisheye_scalar(
    float* projection, const phasekit_intrinsics_t* intrinsics, int32_t width, int32_t height);
PHASEKIT_API int phasekit_radial_to_cartesian_projection_fisheye_scalar(float* remap,
                                                                        const phasekit_intrinsics_t* intrinsics,
                                                                        int32_t width, int32_t height);
PHASEKIT_API int phasekit_radial_to_cartesian_vector_field_int16_scalar(const float* projection, int16_t* field,
                                                                        float range_m, size_t n);
PHASEKIT_API int phasekit_radial_to_cartesian_vector_field_float_scalar(const float* projection, float* field,
                                                                        float range_m, size_t n);
PHASEKIT_API int phasekit_generate_direct_cyclic_error_12_harmonics_lut_simd(int16_t* table,
                                                                             const float* coefficients);
PHASEKIT_API int phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd(int16_t* table,
                                                                               const float* coefficients);
PHASEKIT_API int phasekit_generate_parallax_data_for_int16_vectors_scalar(phasekit_parallax_t* record,
                                                                          const float* offset,
                                                                          const phasekit_intrinsics_t* intrinsics,
                                                                          float epsilon, float range_m);

#ifdef __cplusplus
}
#endif

#endif /* PHASEKIT_H */
