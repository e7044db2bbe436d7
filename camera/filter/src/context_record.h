#pragma once

// What every filter of the library shares: the context record behind a
// handle, the refusal slot and the plane-size rules.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "aligned_float_vector.h"
#include "tsfilter.h"

namespace tessera::filter {
// last_form of a context no filter has run on.
inline constexpr std::uint8_t no_form_yet = 0xFF;
}  // namespace tessera::filter

struct tsfilter_context_record {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t invalid_value = 32001;
  std::uint8_t simd_enabled = 0;
  // The vector form the SIMD paths run (SSE or AVX2); portable when the
  // switch is off.
  std::uint8_t simd_form = TSFILTER_FORM_PORTABLE;
  // The form the last filter call on this context ran, for the tests and
  // benchmarks that must know no plane fell back to the portable form.
  std::uint8_t last_form = tessera::filter::no_form_yet;
  tsfilter_band_runner_t band_runner;
};

struct tsfilter_context_box {
  tsfilter_context_record* record = nullptr;
};

namespace tessera::filter {

// The record behind a handle, or null for a null handle or empty box.
tsfilter_context_record* record_of(tsfilter_context_t context) noexcept;

// Test hook: switches a context to a form (TSFILTER_FORM_*); the caller
// makes sure the processor has it.
void set_simd_form(tsfilter_context_t context, std::uint8_t form) noexcept;
// The form the last filter call on the context ran (no_form_yet before the
// first).
std::uint8_t last_form(tsfilter_context_t context) noexcept;

// Name of the last entry that refused its arguments on this thread (null
// when none did since the last clear). Entries never abort or print.
const char* last_refused_entry() noexcept;
void clear_refused_entry() noexcept;
tsfilter_status_t refuse(const char* entry, tsfilter_status_t status) noexcept;

// width x height in 64 bits; empty for a negative size or a product above
// INT32_MAX.
std::optional<std::size_t> plane_element_count(std::int64_t width, std::int64_t height) noexcept;
// The same for state creation, which throws std::length_error instead.
std::size_t state_plane_element_count(std::int32_t width, std::int32_t height);

inline bool is_aligned16(const void* pointer) noexcept {
  return (reinterpret_cast<std::uintptr_t>(pointer) & 15u) == 0;
}

// The kernel table of the record's vector form; the AVX2 table is only ever
// asked for on a context that chose AVX2.
template <class Table>
const Table& vector_kernels(const tsfilter_context_record& record, const Table& (*sse)(), const Table& (*avx2)()) {
  return record.simd_form == TSFILTER_FORM_AVX2 ? avx2() : sse();
}

}  // namespace tessera::filter

namespace tessera::filter {

// Allocates a state record; an exhausted heap throws the library's
// "bad allocation".
template <class State>
State* new_state_record() {
  auto* state = new (std::nothrow) State;
  if (state == nullptr) throw allocation_failure();
  return state;
}

}  // namespace tessera::filter

namespace tessera::filter {

// A new state bound to the context's record and sized from the context's
// current size; `size_planes(state, count)` sizes its planes. Null for a
// null context; allocation and size failures throw.
template <class State, class SizePlanes>
State* create_state(tsfilter_context_t context, SizePlanes size_planes) {
  auto* record = record_of(context);
  if (record == nullptr) return nullptr;
  const std::size_t count = state_plane_element_count(record->width, record->height);
  auto* state = new_state_record<State>();
  state->context = record;
  state->width = record->width;
  state->height = record->height;
  try {
    size_planes(*state, count);
  } catch (...) {
    delete state;
    throw;
  }
  return state;
}

}  // namespace tessera::filter
