#pragma once

// The forms of every phasekit kernel (portable, SSE4.1, AVX2), without
// argument checks (the exported functions in api.cpp check and then pick one
// form). Tests and
// benchmarks call the forms directly. Value rules: include/phasekit.h.

#include <cstddef>
#include <cstdint>

#include "phasekit.h"
#include "tq/cpu.h"

namespace tessera::phasekit {

// The per-frame and table kernels that exist in every form.
struct kernel_set {
  void (*quads16_to_iq)(const std::uint8_t* const components[4], std::int16_t* i, std::int16_t* q, std::size_t n);
  void (*quads24_to_iq)(const std::uint8_t* const components[4], std::int16_t* i, std::int16_t* q, int bits,
                        std::int16_t margin, std::size_t n);
  void (*iq_to_phase)(const std::int16_t* i, const std::int16_t* q, std::uint16_t* phase, std::uint16_t* confidence,
                      std::int16_t invalid_threshold, std::size_t n);
  void (*add_phase_offset)(const std::uint16_t* in, std::uint16_t* out, std::int32_t offset, std::size_t n);
  void (*gradient_correction)(const std::uint16_t* in, const std::int16_t* map, std::uint16_t* out, std::size_t n);
  // `table` holds PHASEKIT_CYCLIC_TABLE_SIZE entries.
  void (*cyclic_correction)(const std::uint16_t* in, std::uint16_t* out, const std::int16_t* table, std::size_t n);
  // `record` must be usable (see usable_parallax_record).
  void (*parallax_correction)(const std::uint16_t* in, std::uint16_t* out, const phasekit_parallax_t& record,
                              const std::int16_t* field, std::size_t n);
  void (*depth_int16)(const std::uint16_t* phase, const std::int16_t* field_z, std::int16_t* depth, std::size_t n);
  void (*vertices_int16)(const std::uint16_t* phase, const std::int16_t* field, std::int16_t* vertices, std::size_t n);
  void (*depth_float)(const std::uint16_t* phase, const float* field_z, float* depth, std::size_t n);
  void (*vertices_float)(const std::uint16_t* phase, const float* field, float* vertices, std::size_t n);
  // `coefficients` must be finite.
  void (*direct_cyclic_table)(std::int16_t* table, const float* coefficients);
  void (*indirect_cyclic_table)(std::int16_t* table, const float* coefficients);
};

const kernel_set& portable_kernels();
const kernel_set& sse_kernels();
// Needs AVX2 (tq::cpu::has_avx2); its cyclic tables are the SSE ones.
const kernel_set& avx2_kernels();

const kernel_set& kernels_of(tq::cpu::simd_form form);

// The form the exported functions use: the widest the processor has and the
// environment allows (TQ_FORCE_SSE, TQ_FORCE_PORTABLE), chosen once.
const kernel_set& active_kernels();

// True when a correction can run with the record: generated and finite.
bool usable_parallax_record(const phasekit_parallax_t& record);

}  // namespace tessera::phasekit
