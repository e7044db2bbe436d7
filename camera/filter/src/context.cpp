/*
 * Holds what the library's filters share: the context behind a handle, a per-thread slot naming
 * the entry that last refused its arguments, and the plane-size limits. A handle points to a box
 * that owns one record, and the accessors reach it through record_of, so a null handle reads as
 * defaults and ignores writes. Creation picks the widest vector form the processor offers, and
 * filters later read that choice from the record. Two context-level entries, the recursive
 * Gaussian coefficients and the plane transpose, also live here.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "context_record.h"
#include "tq/cpu.h"

namespace tessera::filter {

namespace {
// Keeps the pointer and not a copy of the text, so refuse must be given a string that outlives the
// call, such as a literal.
thread_local const char* refused_entry = nullptr;
}

tsfilter_context_record* record_of(tsfilter_context_t context) noexcept {
  return context == nullptr ? nullptr : context->record;
}

void set_simd_form(tsfilter_context_t context, std::uint8_t form) noexcept {
  if (auto* record = record_of(context)) {
    record->simd_form = form;
    // Derived from the form on every switch, so the flag and the form cannot disagree.
    record->simd_enabled = form != TSFILTER_FORM_PORTABLE ? 1 : 0;
  }
}

std::uint8_t last_form(tsfilter_context_t context) noexcept {
  const auto* record = record_of(context);
  return record == nullptr ? no_form_yet : record->last_form;
}

namespace {

std::uint8_t form_allowed_now() {
  switch (tq::cpu::widest_form()) {
    case tq::cpu::simd_form::avx2: return TSFILTER_FORM_AVX2;
    case tq::cpu::simd_form::sse41: return TSFILTER_FORM_SSE;
    default: return TSFILTER_FORM_PORTABLE;
  }
}

}  // namespace

const char* last_refused_entry() noexcept { return refused_entry; }
void clear_refused_entry() noexcept { refused_entry = nullptr; }

// Hands the status back unchanged so that an entry can record its name and return in one
// statement. A later successful call does not clear the slot; only clear_refused_entry does.
tsfilter_status_t refuse(const char* entry, tsfilter_status_t status) noexcept {
  refused_entry = entry;
  return status;
}

std::optional<std::size_t> plane_element_count(std::int64_t width, std::int64_t height) noexcept {
  if (width < 0 || height < 0) return std::nullopt;
  const std::int64_t count = width * height;  // both below 2^31: no overflow
  // For example 46340 x 46340 = 2147395600 passes, while 50000 x 50000 = 2500000000 gives an empty
  // result.
  if (count > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::size_t>(count);
}

std::size_t state_plane_element_count(std::int32_t width, std::int32_t height) {
  const auto count = plane_element_count(width, height);
  // Tests whether a count exists, not its value: a plane of zero elements is valid and returns 0.
  if (!count) throw std::length_error("vector<T> too long");
  return *count;
}

}  // namespace tessera::filter

using tessera::filter::record_of;

tsfilter_context_t tsfilter_context_create() {
  auto* box = new (std::nothrow) tsfilter_context_box;
  if (box == nullptr) return nullptr;
  box->record = new (std::nothrow) tsfilter_context_record;
  if (box->record == nullptr) {
    // The box is already allocated here and would leak if only null were returned.
    delete box;
    return nullptr;
  }
  // Must follow the attachment of the record, because set_simd_form reaches it through the box and
  // does nothing without one.
  tessera::filter::set_simd_form(box, tessera::filter::form_allowed_now());
  return box;
}

void tsfilter_context_destroy(tsfilter_context_t context) {
  if (context == nullptr) return;
  // The record goes first, as the box holds the owning pointer to it. Filter states made by
  // create_state keep a plain pointer to this record, so they must not be run after this call.
  delete context->record;
  delete context;
}

// Stores the size unchecked; the range is tested where it is used, by tsfilter_transpose and
// create_state. States that already exist keep the size they were created with.
void tsfilter_context_set_size(tsfilter_context_t context, std::int32_t width, std::int32_t height) {
  if (auto* record = record_of(context)) {
    record->width = width;
    record->height = height;
  }
}

std::int32_t tsfilter_context_get_width(tsfilter_context_t context) {
  const auto* record = record_of(context);
  return record == nullptr ? 0 : record->width;
}

std::int32_t tsfilter_context_get_height(tsfilter_context_t context) {
  const auto* record = record_of(context);
  return record == nullptr ? 0 : record->height;
}

void tsfilter_context_set_invalid_value(tsfilter_context_t context, std::uint16_t value) {
  if (auto* record = record_of(context)) record->invalid_value = value;
}

std::uint16_t tsfilter_context_get_invalid_value(tsfilter_context_t context) {
  const auto* record = record_of(context);
  return record == nullptr ? 0 : record->invalid_value;
}

std::uint8_t tsfilter_context_get_simd_enabled(tsfilter_context_t context) {
  const auto* record = record_of(context);
  return record == nullptr ? 0 : record->simd_enabled;
}

std::uint8_t tsfilter_context_get_simd_form(tsfilter_context_t context) {
  const auto* record = record_of(context);
  return record == nullptr ? TSFILTER_FORM_PORTABLE : record->simd_form;
}

void tsfilter_context_set_band_runner(tsfilter_context_t context, const tsfilter_band_runner_t& runner) {
  if (auto* record = record_of(context)) record->band_runner = runner;
}

tsfilter_status_t tsfilter_recursive_gaussian_coefficients(float sigma, float coefficients[4]) {
  if (coefficients == nullptr)
    return tessera::filter::refuse("tsfilter_recursive_gaussian_coefficients", TSFILTER_INVALID_PARAMETER);
  // The square-root fit holds only for small sigma: its argument is still about 0.33 at 2.5 but
  // turns negative above roughly 3.7, so larger values take the linear fit. Sigma 3 gives q =
  // 1.998.
  const float q = sigma > 2.5f ? 0.98711f * sigma - 0.9633f : 3.97156f - 4.14554f * std::sqrt(1.0f - 0.26891f * sigma);
  const float q2 = q * q;
  const float q3 = q2 * q;
  const float b0 = 1.57825f + 2.44413f * q + 1.4281f * q2 + 0.422205f * q3;
  const float a1 = (2.44413f * q + 2.85619f * q2 + 1.26661f * q3) / b0;
  const float a2 = -(1.4281f * q2 + 1.26661f * q3) / b0;
  const float a3 = 0.422205f * q3 / b0;
  // Makes the four coefficients sum to 1, so a recursion over them leaves a constant level
  // unchanged. For sigma 3 they are about 0.102, 1.699, -1.018 and 0.217.
  coefficients[0] = 1.0f - (a1 + a2 + a3);
  coefficients[1] = a1;
  coefficients[2] = a2;
  coefficients[3] = a3;
  return TSFILTER_SUCCESS;
}

// Writes a plane that is height wide and width high. The two buffers must not overlap, since
// elements are written before others are read.
tsfilter_status_t tsfilter_transpose(tsfilter_context_t context, const float* in, float* out) {
  const auto* record = record_of(context);
  if (record == nullptr || in == nullptr || out == nullptr ||
      !tessera::filter::plane_element_count(record->width, record->height))
    return tessera::filter::refuse("tsfilter_transpose", TSFILTER_INVALID_PARAMETER);
  const std::int64_t width = record->width;
  const std::int64_t height = record->height;
  // Tile by tile, so that on a large plane the lines read and the lines
  // written stay in the cache while a tile is turned.
  constexpr std::int64_t tile = 32;
  // The min calls cut the last tile: a width of 70 gives columns 0-31, 32-63 and 64-69. In a plane
  // 5 wide and 3 high, row 2 column 1 moves from in[11] to out[5].
  for (std::int64_t r0 = 0; r0 < height; r0 += tile)
    for (std::int64_t c0 = 0; c0 < width; c0 += tile)
      for (std::int64_t c = c0; c < std::min(c0 + tile, width); ++c)
        for (std::int64_t r = r0; r < std::min(r0 + tile, height); ++r) out[c * height + r] = in[r * width + c];
  return TSFILTER_SUCCESS;
}
