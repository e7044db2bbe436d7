#pragma once

// The parallax correction in the band pool's bands. The correction reads
// the x, y and z planes of the vector field n pixels apart, so a band of
// the phase cannot be handed to it with the processor's field: each band
// keeps a copy of its own pixels' three planes, one after the other, as
// the correction reads a field of the band's size. The bands start on
// multiples of the pool's pixel block and do not depend on how the pool
// shares them out, so every pixel is corrected as in one call over the
// whole plane.

#include <cstdint>

#include "phasekit.h"
#include "processing/aligned_plane.h"
#include "processing/band_pool.h"

namespace tessera {

class parallax_bands {
 public:
  // Cuts n pixels into bands for `workers` workers and copies `field`
  // (3 n values: the x, y and z planes) band by band; a null field (no
  // parallax) makes no bands. Allocates; not for the frame.
  void prepare(const std::int16_t* field, std::uint64_t n, std::int32_t workers);
  // The correction of `phase` in place with `record`: band by band on the
  // pool where prepare made bands, else in one call over `field`, the
  // field prepare was given.
  void correct(band_pool& pool, std::uint16_t* phase, const phasekit_parallax_t& record,
               const std::int16_t* field) const;

 private:
  struct span {
    std::uint64_t first;
    std::uint64_t count;
  };
  span band(std::int32_t index) const;
  // Whether prepare made bands (more than one worker and pixels to share).
  bool banded() const { return bands_ > 1; }

  std::uint64_t n_ = 0;
  std::int32_t bands_ = 0;
  aligned_plane<std::int16_t> field_;
};

}  // namespace tessera
