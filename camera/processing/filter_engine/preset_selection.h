#pragma once

// How the depth processors choose their engines' presets: the single- and
// dual-frequency preset selection over engines, and the single-frequency
// configure step that makes the post-filter engine from the presets
// document. Each catches what a bad document or configuration raises and
// reports it in the error record; only std::bad_alloc leaves them.

#include <cstdint>
#include <memory>
#include <string_view>

#include "camera_geometry/camera_types.h"
#include "config/records/configuration_data.h"
#include "tq720.h"
#include "ts_filter.h"

namespace tessera {

// The single-frequency selection: with `filtering` 1 and a non-zero
// tsfilter_preset_post, selects that preset on `engine` with the range
// unambiguous_ranges[0] x 1000 mm and sets the keep flags from
// detect_blk enable_detect; true otherwise, nothing changed. A missing
// engine, an unknown id or an unusable range answer false with -1 "failed
// to select preset" and leave the engine as it was.
bool select_post_filter_preset(ts_filter* engine, const configuration_data_t& configuration, std::int32_t filtering,
                               tq720_error_details_t* error);

// The dual-frequency selection: with `pre_filtering` 1 the two pre-filter
// engines (low frequency first, each with its own range), then with
// `filtering` 1 and a non-zero post id the post engine (with
// effective_unambiguous_range); stops at the first failing engine, leaving
// the later ones unchanged.
bool select_dual_filter_presets(ts_filter* low, ts_filter* high, ts_filter* post,
                                const configuration_data_t& configuration, std::int32_t pre_filtering,
                                std::int32_t filtering, tq720_error_details_t* error);

// The texts one engine's loading logs and records; the log formats take
// the error's text, the failure of selection the id first.
struct engine_load_texts {
  const char* read_failure_log;
  const char* read_failure;
  const char* read_success_log;
  const char* select_failure_log;
  const char* select_failure;
  const char* select_success_log;
};

struct engine_load {
  std::uint32_t preset_id = 0;
  float range_mm = 0.0f;
  bool keep_for_blockage = false;  // set the keep flags from enable_detect
  engine_load_texts texts;
  tsfilter_band_runner_t band_runner{};  // the engine's row bands
};

// Builds an engine for `camera` (invalid value 32001), reads `document`
// into it, selects the preset with the range and, when asked, sets the
// keep flags. Null, with the error logged and recorded in the load's
// texts, when the document or the selection fails.
std::unique_ptr<ts_filter> load_filter_engine(const ts::camera_geometry::camera_parameters& camera,
                                              std::string_view document, const engine_load& load,
                                              const configuration_data_t& configuration, tq720_error_details_t* error);

// Builds the post-filter engine for `camera` (invalid value 32001), reads
// `document` into it, selects tsfilter_preset_post with the range
// unambiguous_ranges[0] x 1000 mm and sets the keep flags. Null, with the
// error logged and recorded, when the document or the selection fails.
std::unique_ptr<ts_filter> load_post_filter_engine(const ts::camera_geometry::camera_parameters& camera,
                                                   std::string_view document, const configuration_data_t& configuration,
                                                   tq720_error_details_t* error,
                                                   const tsfilter_band_runner_t& band_runner = {});

}  // namespace tessera
