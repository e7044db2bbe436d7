/*
 * Decides which pixels of the native planes reach the caller and returns a record of pointers and
 * counts over them, paired with their position in the native image. select_output_planes tries the
 * binned grid first, then the region, then the untouched native planes. Copies without mirroring
 * run here directly, while modes 1 to 3 go through mirror_flip. Each copy must put depth at the
 * offset given to wire_output, and each placement must describe the pixels in the order the copy
 * wrote them.
 */
#include "processing/output_selection.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "processing/mirror_flip.h"
#include "processing/processing_steps.h"
#include "step_timer.h"
#include "tessera/performance_monitoring.h"
#include "ts_filter.h"

namespace tessera {

namespace {

using plane_index = processor_output_t::plane_index;

// Copies `count` values of each vertex plane that is on, from native plane
// p at `source` to destination plane p of `destination_count` elements.
struct vertex_copier {
  // These are references, so a copier must not outlive the arguments of the call that made it.
  const output_buffers& buffers;
  const output_flags& flags;
  std::uint64_t native_count;

  void copy_run(std::int16_t* int16_destination, float* float_destination, std::uint64_t destination_index,
                std::uint64_t source_index, std::uint64_t length, std::uint64_t destination_count) const {
    // Starting at plane 2 skips x and y but keeps depth at 2 x destination_count.
    const std::uint64_t first_plane = flags.x_and_y ? 0 : 2;
    for (std::uint64_t p = first_plane; p < 3; ++p) {
      // Without x and y the depth goes to the destination's start or its
      // third plane, as the caller's record expects.
      const std::uint64_t to = destination_index + p * destination_count;
      const std::uint64_t from = source_index + p * native_count;
      if (flags.int16_depth) std::memcpy(int16_destination + to, buffers.vertices_int16 + from, length * 2);
      if (flags.float_depth) std::memcpy(float_destination + to, buffers.vertices_float + from, length * 4);
    }
  }
};

// A grid of columns x rows, steps h and v from (x0, y0), read in the
// order `mode` visits it.
plane_placement reversed_as(std::int32_t mode, std::int64_t x0, std::int64_t y0, std::int64_t columns,
                            std::int64_t rows, std::int64_t h, std::int64_t v) {
  plane_placement placement{static_cast<std::uint64_t>(columns), static_cast<std::uint64_t>(rows), x0, y0, h, v};
  if (mode == 1 || mode == 3) {
    // The origin moves to the last sample and the step turns negative. With x0 11, four columns
    // and h 3 the origin is 20 and the samples run 20, 17, 14, 11.
    placement.x_origin = x0 + (columns - 1) * h;
    placement.x_step = -h;
  }
  if (mode == 2 || mode == 3) {
    placement.y_origin = y0 + (rows - 1) * v;
    placement.y_step = -v;
  }
  return placement;
}

}  // namespace

plane_placement placement_of(const binning_grid& grid, std::int32_t mode) {
  // The offset picks the middle pixel of each bin, the lower middle for even factors: h 3 and h 4
  // both add 1. select_binned computes the same start, and the two have to stay equal or positions
  // would no longer match the copied pixels.
  return reversed_as(mode, grid.x_first + (grid.h - 1) / 2, grid.y_first + (grid.v - 1) / 2, grid.columns, grid.rows,
                     grid.h, grid.v);
}

plane_placement placement_of(const roi_t& region, std::int32_t mode) {
  return reversed_as(mode, region.x, region.y, region.width, region.height, 1, 1);
}

// Radial depth switches x and y off even when they are requested, so the copying code tests just
// one flag.
output_flags output_flags::from(const processing_properties& properties) {
  return {properties.int16_depth == 1, properties.float_depth == 1,
          properties.x_and_y == 1 && properties.radial_depth == 0};
}

processor_output_t wire_output(std::uint16_t* confidence, std::int16_t* vertices_int16, float* vertices_float,
                               std::uint64_t count, std::uint64_t depth_offset, const output_flags& flags) {
  // Only pointers and counts are set, nothing is copied. The entries of an output that is off keep
  // their defaults, and the buffers must live as long as the record is used.
  processor_output_t output;
  output.planes[plane_index::confidence] = {confidence, count};
  if (flags.int16_depth) {
    output.planes[plane_index::depth_int16] = {vertices_int16 + depth_offset, count};
    if (flags.x_and_y) {
      output.planes[plane_index::x_int16] = {vertices_int16, count};
      output.planes[plane_index::y_int16] = {vertices_int16 + count, count};
    }
  }
  if (flags.float_depth) {
    output.planes[plane_index::depth_float] = {vertices_float + depth_offset, count};
    if (flags.x_and_y) {
      output.planes[plane_index::x_float] = {vertices_float, count};
      output.planes[plane_index::y_float] = {vertices_float + count, count};
    }
  }
  return output;
}

// Depth sits at 2 x count even without x and y, the same layout select_region fills.
processor_output_t configured_output(const configuration_data_t& configuration, const output_buffers& buffers,
                                     bool crop, const output_flags& flags) {
  if (crop) {
    const roi_t& region = configuration.region_of_interest;
    const std::uint64_t count = std::uint64_t{region.width} * region.height;
    return wire_output(buffers.region_confidence, buffers.region_int16, buffers.region_float, count, 2 * count, flags);
  }
  const std::uint64_t count = std::uint64_t{configuration.native_width} * configuration.native_height;
  return wire_output(buffers.confidence, buffers.vertices_int16, buffers.vertices_float, count, 2 * count, flags);
}

// Bins cover the image with the remainder split between both margins, then are cut to the region.
// A width of 642 with h 4 leaves 2 over: x_offset is 1, the last usable column 640, and a
// full-width region gets 160 columns starting at 1. A false answer leaves `grid` as it was.
bool binning_grid_for(const configuration_data_t& configuration, std::int32_t h, std::int32_t v, binning_grid& grid) {
  if (h < 1 || v < 1) return false;
  const roi_t& region = configuration.region_of_interest;
  const std::int64_t width = configuration.native_width;
  const std::int64_t height = configuration.native_height;
  // Compares the binned size of the whole image, not of the region. A width of 640 with h 2 gives
  // 320 and is refused for a region 300 wide, although only 150 columns would fall inside it.
  if (width / h > region.width || height / v > region.height) return false;
  const std::int64_t x_offset = (width % h) / 2;
  const std::int64_t y_offset = (height % v) / 2;
  const std::int64_t x_first = std::max<std::int64_t>(x_offset, region.x);
  const std::int64_t y_first = std::max<std::int64_t>(y_offset, region.y);
  const std::int64_t x_last =
      std::min<std::int64_t>(width - width % h - 1 + x_offset, std::int64_t{region.x} + region.width - 1);
  const std::int64_t y_last =
      std::min<std::int64_t>(height - height % v - 1 + y_offset, std::int64_t{region.y} + region.height - 1);
  grid.x_first = static_cast<std::int32_t>(x_first);
  grid.y_first = static_cast<std::int32_t>(y_first);
  // Only whole bins count. A region lying in the margin gives zero columns: width 7, h 4 and a
  // one-pixel region at x 6 put x_first at 6 and x_last at 4.
  grid.columns = static_cast<std::int32_t>(std::max<std::int64_t>(0, (x_last - x_first + 1) / h));
  grid.rows = static_cast<std::int32_t>(std::max<std::int64_t>(0, (y_last - y_first + 1) / v));
  grid.h = h;
  grid.v = v;
  return true;
}

processor_output_t select_binned(const configuration_data_t& configuration, const output_buffers& buffers,
                                 const binning_grid& grid, bool crop, const output_flags& flags, std::int32_t mode) {
  const std::uint64_t count = grid.count();
  // Binned planes are packed tightly, so depth alone starts at 0, unlike in the region buffers,
  // where it stays at 2 x count.
  const std::uint64_t depth_offset = flags.x_and_y ? 2 * count : 0;
  // A mirrored walk cannot compact in place, as it would overwrite pixels it still has to read, so
  // a mode other than 0 writes to the region plane.
  std::uint16_t* confidence = crop || mode != 0 ? buffers.region_confidence : buffers.confidence;
  const std::int32_t x0 = grid.x_first + (grid.h - 1) / 2;
  const std::int32_t y0 = grid.y_first + (grid.v - 1) / 2;
  if (mode == 0) {
    const std::uint64_t width = configuration.native_width;
    const std::uint64_t native_count = width * configuration.native_height;
    const std::uint64_t first_plane = flags.x_and_y ? 0 : 2;
    std::uint64_t k = 0;
    for (std::int32_t j = 0; j < grid.rows; ++j) {
      const std::uint64_t row = static_cast<std::uint64_t>(y0 + j * grid.v) * width;
      for (std::int32_t i = 0; i < grid.columns; ++i, ++k) {
        const std::uint64_t source = row + static_cast<std::uint64_t>(x0 + i * grid.h);
        // k never passes source, so the native plane compacts in place.
        confidence[k] = buffers.confidence[source];
        for (std::uint64_t p = first_plane; p < 3; ++p) {
          const std::uint64_t to = (p - first_plane) * count + k;
          const std::uint64_t from = p * native_count + source;
          if (flags.int16_depth) buffers.binned_int16[to] = buffers.vertices_int16[from];
          if (flags.float_depth) buffers.binned_float[to] = buffers.vertices_float[from];
        }
      }
    }
  } else if (count != 0) {
    mirror_flip_window window;
    window.first_plane = flags.x_and_y ? 0 : 2;
    window.x_first = x0;
    window.y_first = y0;
    window.x_last = x0 + (grid.columns - 1) * grid.h;
    window.y_last = y0 + (grid.rows - 1) * grid.v;
    window.column_step = grid.h;
    window.row_step = grid.v;
    // Has to equal the offset passed to wire_output, or the record would point at the wrong plane.
    window.z_destination = depth_offset;
    mirror_flip(configuration, buffers.confidence, buffers.vertices_int16, buffers.vertices_float, confidence,
                buffers.binned_int16, buffers.binned_float, window, flags.int16_depth ? 1 : 0,
                flags.float_depth ? 1 : 0, mode);
  }
  return wire_output(confidence, buffers.binned_int16, buffers.binned_float, count, depth_offset, flags);
}

// Mode 0 copies whole row segments, since region pixels are contiguous within a native row; the
// other modes reorder pixels one by one. Both leave depth at 2 x count, so one record fits either.
processor_output_t select_region(const configuration_data_t& configuration, const output_buffers& buffers,
                                 const output_flags& flags, std::int32_t mode, const tsfilter_band_runner_t& bands) {
  const roi_t& region = configuration.region_of_interest;
  const std::uint64_t count = std::uint64_t{region.width} * region.height;
  const std::uint64_t width = configuration.native_width;
  if (mode == 0) {
    const vertex_copier copier{buffers, flags, width * configuration.native_height};
    // Each region row has its own destination rows, so bands of them may
    // run at once.
    const auto copy_rows = [&](std::uint64_t first, std::uint64_t end) {
      for (std::uint64_t r = first; r < end; ++r) {
        // Rows past the image repeat the last native row. With 480 native rows, y 470 and height
        // 20, r 9 to 19 all read row 479.
        const std::uint64_t row = std::min<std::uint64_t>(region.y + r, configuration.native_height - 1);
        const std::uint64_t source = row * width + region.x;
        const std::uint64_t destination = r * region.width;
        std::memcpy(buffers.region_confidence + destination, buffers.confidence + source, region.width * 2);
        copier.copy_run(buffers.region_int16, buffers.region_float, destination, source, region.width, count);
      }
    };
    // Bands count rows in signed 32-bit integers, so a taller region is copied in one piece.
    if (region.height > static_cast<std::uint32_t>(INT32_MAX)) {
      copy_rows(0, region.height);
    } else {
      run_row_bands(bands, static_cast<std::int32_t>(region.height),
                    [&](std::int32_t, std::int32_t first, std::int32_t end) {
                      copy_rows(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(end));
                    });
    }
  } else if (count != 0) {
    // A nonzero count means width and height are both at least 1, which keeps the - 1 in the
    // inclusive ends below from wrapping.
    mirror_flip_window window;
    window.first_plane = flags.x_and_y ? 0 : 2;
    window.x_first = static_cast<std::int32_t>(region.x);
    window.y_first = static_cast<std::int32_t>(region.y);
    window.x_last = static_cast<std::int32_t>(region.x + region.width - 1);
    window.y_last = static_cast<std::int32_t>(region.y + region.height - 1);
    window.z_destination = 2 * count;
    mirror_flip(configuration, buffers.confidence, buffers.vertices_int16, buffers.vertices_float,
                buffers.region_confidence, buffers.region_int16, buffers.region_float, window,
                flags.int16_depth ? 1 : 0, flags.float_depth ? 1 : 0, mode);
  }
  return wire_output(buffers.region_confidence, buffers.region_int16, buffers.region_float, count, 2 * count, flags);
}

output_choice select_output_planes(const configuration_data_t& configuration, const output_buffers& buffers,
                                   const ts_filter* engine, bool crop, const output_flags& flags, std::int32_t mode,
                                   const tsfilter_band_runner_t& bands) {
  constexpr std::uint32_t timing = performance_bits::operations;
  constexpr std::uint32_t fine_timing = performance_bits::fine_processing_steps;
  const auto [h, v] = binning_factors(engine);
  binning_grid grid;
  // The null test has to come first, as the engine's preset is read right after it.
  // binning_grid_for fills `grid`, and its refusal drops through to the region or native planes.
  if (engine != nullptr && engine->current_preset().binning.enabled && engine->current_preset().binning.subsampling &&
      binning_grid_for(configuration, h, v, grid)) {
    const step_timer step(timing, "[binning_subsampling]");
    const step_timer mirroring(mode != 0 ? fine_timing : 0u, "mirror_flip");
    return {select_binned(configuration, buffers, grid, crop, flags, mode), placement_of(grid, mode), true};
  }
  if (crop || mode != 0) {
    const step_timer step(timing, "[crop_outputs]");
    const step_timer cropping(fine_timing, mode != 0 ? "crop_and_mirror_flip" : "crop");
    return {select_region(configuration, buffers, flags, mode, bands),
            placement_of(configuration.region_of_interest, mode),
            false};
  }
  // Nothing is copied here: the record points straight at the native planes and the placement
  // covers the whole image.
  return {configured_output(configuration, buffers, false, flags),
          plane_placement::of({0, 0, configuration.native_width, configuration.native_height}), false};
}

}  // namespace tessera
