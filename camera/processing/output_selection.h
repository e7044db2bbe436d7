#pragma once

// The end of both depth pipelines: which planes the caller gets (the full
// image, the region of interest, or the binned grid, each optionally
// mirrored or flipped), copied into the processor's compact buffers, and
// the output record that points at them. Vertex buffers hold three planes
// x, y, depth one after the other.

#include <cstdint>

#include "config/records/configuration_data.h"
#include "processing/blockage_detector.h"
#include "processing/processor.h"
#include "row_bands.h"

namespace tessera {

class ts_filter;

// The planes one processor owns; a buffer of an output that is off is null.
struct output_buffers {
  std::uint16_t* confidence = nullptr;         // native size
  std::int16_t* vertices_int16 = nullptr;      // 3 x native size
  float* vertices_float = nullptr;             // 3 x native size
  std::uint16_t* region_confidence = nullptr;  // region size
  std::int16_t* region_int16 = nullptr;        // 3 x region size
  float* region_float = nullptr;
  std::int16_t* binned_int16 = nullptr;  // 3 x region size
  float* binned_float = nullptr;
};

// Which outputs the properties ask for.
struct output_flags {
  bool int16_depth = false;
  bool float_depth = false;
  bool x_and_y = false;  // x and y on and radial output off

  static output_flags from(const processing_properties& properties);
};

// The record over planes of `count` elements: x at 0, y at count (when x
// and y are on), depth at `depth_offset` of each vertex buffer whose
// output is on.
processor_output_t wire_output(std::uint16_t* confidence, std::int16_t* vertices_int16, float* vertices_float,
                               std::uint64_t count, std::uint64_t depth_offset, const output_flags& flags);

// The record configure builds: the region buffers with crop, else the
// native ones.
processor_output_t configured_output(const configuration_data_t& configuration, const output_buffers& buffers,
                                     bool crop, const output_flags& flags);

// The binning grid inside the region: samples at columns
// x_first + (h - 1) / 2 + i x h for i < columns, rows likewise.
struct binning_grid {
  std::int32_t x_first = 0;
  std::int32_t y_first = 0;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t h = 1;
  std::int32_t v = 1;

  std::uint64_t count() const { return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows); }
};

// The grid of factors (h, v) over the configuration's region, or nothing
// when the factors are below 1 or the binned image would not fit the
// region's buffers (width / h above the region width, likewise heights).
bool binning_grid_for(const configuration_data_t& configuration, std::int32_t h, std::int32_t v, binning_grid& grid);

// Binning subsampling into the binned buffers; mode 1 to 3 through
// mirror_flip. The confidence goes to the region plane when cropping or
// mirroring, else it is compacted in place in the native plane.
processor_output_t select_binned(const configuration_data_t& configuration, const output_buffers& buffers,
                                 const binning_grid& grid, bool crop, const output_flags& flags, std::int32_t mode);

// Where the pixels of the planes select_binned and select_region write lie
// in the native image, mirrored or flipped as `mode` says.
plane_placement placement_of(const binning_grid& grid, std::int32_t mode);
plane_placement placement_of(const roi_t& region, std::int32_t mode);

// The region into the region buffers, mode 0 row by row in the bands of
// `bands`; mode 1 to 3 through mirror_flip over the region's own window.
processor_output_t select_region(const configuration_data_t& configuration, const output_buffers& buffers,
                                 const output_flags& flags, std::int32_t mode, const tsfilter_band_runner_t& bands = {});

// The outputs of one frame and where their pixels lie in the native
// image: binned when `engine` (null while post-filtering is off) bins with
// subsampling and its grid fits, else the region when cropping or
// mirroring, else the native planes.
struct output_choice {
  processor_output_t output;
  plane_placement placement;
  bool binned = false;
};
// A crop without mirroring copies its rows in the bands of `bands`.
output_choice select_output_planes(const configuration_data_t& configuration, const output_buffers& buffers,
                                   const ts_filter* engine, bool crop, const output_flags& flags, std::int32_t mode,
                                   const tsfilter_band_runner_t& bands = {});

}  // namespace tessera
