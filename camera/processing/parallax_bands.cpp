/*
 * Splits an in-place parallax correction of a phase plane across the workers of a pool. prepare
 * has to run first: it fixes the number of bands and rearranges the vector field. correct then
 * reads that copy, so a changed field needs another prepare. Without bands, correct makes one call
 * over the whole plane.
 */
#include "processing/parallax_bands.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tessera {

void parallax_bands::prepare(const std::int16_t* field, std::uint64_t n, std::int32_t workers) {
  const std::uint64_t blocks = (n + band_pool::pixel_block - 1) / band_pool::pixel_block;
  n_ = n;
  // A plane of more blocks than bands can count keeps the one whole call.
  bands_ = field != nullptr && workers > 1 && blocks <= static_cast<std::uint64_t>(INT32_MAX)
               ? static_cast<std::int32_t>(
                             std::min<std::uint64_t>(blocks, std::uint64_t{static_cast<std::uint32_t>(workers)} *
                                                                 band_pool::bands_per_worker))
               : 0;
  if (!banded()) {
    field_.release();
    return;
  }
  field_.resize(3 * n);
  for (std::int32_t b = 0; b < bands_; ++b) {
    const span s = band(b);
    // The correction is given one pointer for all three planes, so each band gets its own three
    // short planes back to back. A band with first 4 and count 3 fills elements 12 to 20, its
    // second plane starting at 15.
    for (std::uint64_t plane = 0; plane < 3; ++plane) {
      std::memcpy(field_.data() + 3 * s.first + plane * s.count, field + plane * n + s.first,
                  s.count * sizeof(std::int16_t));
    }
  }
}

parallax_bands::span parallax_bands::band(std::int32_t index) const {
  const auto blocks = static_cast<std::int32_t>((n_ + band_pool::pixel_block - 1) / band_pool::pixel_block);
  const row_band bounds = row_band_bounds(blocks, bands_, index);
  const std::uint64_t first = static_cast<std::uint64_t>(bounds.first) * band_pool::pixel_block;
  // The last block may be partly filled, so the end is cut to n_.
  const std::uint64_t end = std::min(static_cast<std::uint64_t>(bounds.end) * band_pool::pixel_block, n_);
  return {first, end - first};
}

void parallax_bands::correct(band_pool& pool, std::uint16_t* phase, const phasekit_parallax_t& record,
                             const std::int16_t* field) const {
  // `field` is read only on this path; the banded one uses the copy made by prepare.
  if (!banded()) {
    phasekit_parallax_correction_with_int16_vectors_simd(phase, phase, &record, field, n_);
    return;
  }
  pool.run(bands_, [&](std::int32_t, std::int32_t first, std::int32_t end) {
    for (std::int32_t b = first; b < end; ++b) {
      const span s = band(b);
      phasekit_parallax_correction_with_int16_vectors_simd(phase + s.first, phase + s.first, &record,
                                                           field_.data() + 3 * s.first, s.count);
    }
  });
}

}  // namespace tessera
