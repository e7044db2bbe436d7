#pragma once

// TSFilter: the camera library's filter library for float I/Q planes.
// Internal to the camera library (filter engine, recursive Gaussian, tests);
// never installed and never exported from libtq720.so.
//
// Planes are width x height floats, row-major. Every filter passes through
// the pixels whose input I is TSFILTER_PASS_THROUGH_LEVEL or more.
// Entries that return a status refuse null handles, planes and coefficient
// arrays with TSFILTER_INVALID_PARAMETER. Getters return 0 and setters do
// nothing for a null handle.

#include <cstdint>

#include "row_bands.h"

struct tsfilter_context_box;
using tsfilter_context_t = tsfilter_context_box*;
struct tsfilter_body_state;
using tsfilter_body_state_t = tsfilter_body_state;
struct tsfilter_anisotropic_diffusion_state;
using tsfilter_anisotropic_diffusion_state_t = tsfilter_anisotropic_diffusion_state;
struct tsfilter_epsilon_state;
using tsfilter_epsilon_state_t = tsfilter_epsilon_state;
using tsfilter_status_t = std::int32_t;

inline constexpr tsfilter_status_t TSFILTER_SUCCESS = 0;
inline constexpr tsfilter_status_t TSFILTER_NOT_IMPLEMENTED = 1;
inline constexpr tsfilter_status_t TSFILTER_UNALIGNED_BUFFER = 2;
inline constexpr tsfilter_status_t TSFILTER_INVALID_PARAMETER = 4;
inline constexpr tsfilter_status_t TSFILTER_SIMD_UNAVAILABLE = 5;
inline constexpr float TSFILTER_PASS_THROUGH_LEVEL = 32766.0f;
inline constexpr std::int32_t TSFILTER_MESTIMATOR_L2 = 1;
inline constexpr std::int32_t TSFILTER_MESTIMATOR_LORENTZIAN = 2;
// The forms in which the filters run.
inline constexpr std::uint8_t TSFILTER_FORM_PORTABLE = 0;
inline constexpr std::uint8_t TSFILTER_FORM_SSE = 1;  // 128-bit SSE4.1, four lanes
inline constexpr std::uint8_t TSFILTER_FORM_AVX2 = 2;  // 256-bit AVX2, eight lanes, bit-identical to SSE

// ---- Context -------------------------------------------------------------

// New context: size 0 x 0, invalid value 32001, and the form its filters
// take, chosen here once: AVX2 when the processor has it and the operating
// system saves its registers, SSE4.1 when it has that, portable otherwise;
// TQ_FORCE_SSE=1 caps the choice at SSE4.1 and TQ_FORCE_PORTABLE=1 forces
// portable. The SIMD switch is on for SSE4.1 and AVX2. Returns null (never
// throws) when memory runs out.
tsfilter_context_t tsfilter_context_create();
// Frees the context; null is accepted. Destroy its states first.
void tsfilter_context_destroy(tsfilter_context_t context);
// Stores the size read by the median filter, the transpose and state
// creation; existing states keep the size they were created with.
void tsfilter_context_set_size(tsfilter_context_t context, std::int32_t width, std::int32_t height);
std::int32_t tsfilter_context_get_width(tsfilter_context_t context);
std::int32_t tsfilter_context_get_height(tsfilter_context_t context);
// The invalid depth marker, read only by the recursive Gaussian step.
void tsfilter_context_set_invalid_value(tsfilter_context_t context, std::uint16_t value);
std::uint16_t tsfilter_context_get_invalid_value(tsfilter_context_t context);
// 1 when the filters take their SIMD paths, 0 for the portable paths.
std::uint8_t tsfilter_context_get_simd_enabled(tsfilter_context_t context);
// The form the context's filters take (TSFILTER_FORM_*). The median filter
// and the recursive Gaussian have no AVX2 form and run SSE4.1 under AVX2;
// a plane a vector form cannot take runs the portable form.
std::uint8_t tsfilter_context_get_simd_form(tsfilter_context_t context);
// The runner that splits the anisotropic diffusion passes into row bands
// (copied; a null run function means one band). States created afterwards
// keep scratch for its slots; a state made for fewer slots runs one band.
// The results are the same bits with any number of bands.
void tsfilter_context_set_band_runner(tsfilter_context_t context, const tsfilter_band_runner_t& runner);

// Writes the four recursive Gaussian coefficients {B, b1, b2, b3} for
// sigma (any value accepted); 4 for a null array.
tsfilter_status_t tsfilter_recursive_gaussian_coefficients(float sigma, float coefficients[4]);
// out[c * height + r] = in[r * width + c] over the context's current size;
// the context is not changed. 4 for null arguments, a negative size or more
// than INT32_MAX elements; an empty plane writes nothing and succeeds.
tsfilter_status_t tsfilter_transpose(tsfilter_context_t context, const float* in, float* out);

// ---- Body filter ---------------------------------------------------------

// New state with the context's current size and zeroed planes; null for a
// null context. Throws std::bad_alloc ("bad allocation") when memory runs
// out and std::length_error ("vector<T> too long") for a negative size or
// one above INT32_MAX elements.
tsfilter_body_state_t* tsfilter_body_create(tsfilter_context_t context);
void tsfilter_body_destroy(tsfilter_body_state_t* state);
// Edge-preserving mean over the four neighbours and the past frame, run
// iteration_count passes. Returns 4 for null arguments, intercept or slope
// <= 0, boosting, weight or temporal sigma < 0, count < 1, count 1, or an
// image below 2 x 2; 1 for an M-estimator code other than 1 or 2; 2 for
// unaligned planes on the SSE path. A refused call keeps the outputs, the
// past frame and the past weight (it stores the six parameters once the
// arguments themselves are accepted).
tsfilter_status_t tsfilter_body_filter(tsfilter_body_state_t* state, const float* in_i, const float* in_q,
                                       float* out_i, float* out_q, std::int32_t iteration_count,
                                       float boosting_coefficient, std::int32_t spatial_mestimator,
                                       float spatial_sigma_y_intercept, float spatial_sigma_slope,
                                       float temporal_weight, std::int32_t temporal_mestimator,
                                       float temporal_sigma);

// ---- Anisotropic diffusion -----------------------------------------------

// As tsfilter_body_create, for the anisotropic-diffusion state.
tsfilter_anisotropic_diffusion_state_t* tsfilter_anisotropic_diffusion_create(tsfilter_context_t context);
void tsfilter_anisotropic_diffusion_destroy(tsfilter_anisotropic_diffusion_state_t* state);
// Spatial 3x3 diffusion passes, then temporal passes against the previous
// output. Returns 4, keeping the state, for null arguments, an intercept
// <= 0 or a state of empty size; 2 for unaligned planes on the SSE path
// (parameters stored, planes untouched). Keeps the output as past frame.
tsfilter_status_t tsfilter_anisotropic_diffusion_filter(tsfilter_anisotropic_diffusion_state_t* state,
                                                        const float* in_i, const float* in_q, float* out_i,
                                                        float* out_q, std::int32_t spatial_iteration_count,
                                                        std::int32_t temporal_iteration_count,
                                                        float spatial_sigma_slope, float spatial_sigma_y_intercept,
                                                        float temporal_sigma_slope,
                                                        float temporal_sigma_y_intercept);

// ---- Epsilon filter ------------------------------------------------------

// As tsfilter_body_create, for the epsilon state (guard-banded planes and
// its own two noise tables).
tsfilter_epsilon_state_t* tsfilter_epsilon_create(tsfilter_context_t context);
void tsfilter_epsilon_destroy(tsfilter_epsilon_state_t* state);
// Spatial and temporal epsilon means. Returns 4, changing nothing, for null
// arguments, an empty state, a negative slope, intercept or verylow
// threshold, a low or medium threshold outside -1..53, or low above medium;
// else 0. Keeps the output as past frame when the temporal stage runs.
tsfilter_status_t tsfilter_epsilon_filter(
    tsfilter_epsilon_state_t* state, const float* in_i, const float* in_q, float* out_i, float* out_q,
    std::uint8_t spatial_process, std::uint8_t temporal_process, float spatial_sigma_slope,
    float spatial_sigma_y_intercept, float temporal_sigma_slope, float temporal_sigma_y_intercept,
    std::int32_t spatial_tap_size, float spatial_k_factor_verylow, float spatial_k_factor_low,
    float spatial_k_factor_med, float spatial_k_factor_high, std::int32_t spatial_verylow_threshold,
    std::int32_t spatial_low_threshold, std::int32_t spatial_med_threshold, std::int32_t temporal_tap_size,
    float temporal_k_factor_verylow, float temporal_k_factor_low, float temporal_k_factor_med,
    float temporal_k_factor_high, std::int32_t temporal_verylow_threshold, std::int32_t temporal_low_threshold,
    std::int32_t temporal_med_threshold, std::uint8_t temporal_return_rate_enable, float temporal_return_rate,
    std::uint8_t spatial_gaussian_enable);

// ---- Median filter -------------------------------------------------------

// Separable 5x5 pseudo-median over the context's current size (windows
// clipped to the image). Returns 4 for null arguments, a negative size or
// more than INT32_MAX elements; 2 (output untouched) for unaligned planes
// on the SSE path; an empty plane succeeds without writing.
tsfilter_status_t tsfilter_median_filter(tsfilter_context_t context, const float* in, float* out);
