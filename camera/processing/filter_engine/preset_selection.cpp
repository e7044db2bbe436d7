/*
 * Selects presets on existing filter engines, and builds a new engine from a presets document.
 * Each path selects the preset first, then sets the unambiguous range in millimetres, and last the
 * keep flags where they apply, since selecting overwrites them. Failures inside the guarded steps
 * become an error record with code -1 and a failed result, while std::bad_alloc is passed on to
 * the caller.
 */
#include "preset_selection.h"

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "config/records/error_record.h"
#include "filter_presets_json.h"
#include "step_timer.h"
#include "tessera/log_manager.h"

namespace tessera {

namespace {

// One of the codes that labelling.h counts as an invalid pixel, not as depth.
constexpr std::uint16_t engine_invalid_value = 32001;
constexpr const char* selection_failed = "failed to select preset";

// Metres to millimetres; an absent entry gives a range every engine
// refuses.
float range_in_millimetres(const std::vector<float>& ranges, std::size_t index) {
  // With ranges {1.5}, index 0 gives 1500 and index 1 gives NaN.
  return index < ranges.size() ? ranges[index] * 1000.0f : std::numeric_limits<float>::quiet_NaN();
}

// The engine is checked and the range tested before anything changes, so
// that a failure leaves the engine as it was.
void select_on(ts_filter* engine, std::uint32_t id, float range) {
  // Both throws end in the callers' std::exception handlers, so a null engine is reported as a
  // failed selection.
  if (engine == nullptr) throw std::runtime_error("no filter engine");
  if (!is_usable_unambiguous_range(range)) throw std::length_error("vector<T> too long");
  engine->select_preset(id);
  engine->set_unambiguous_range(range);
}

// Selecting copies the listed preset over the keep flags; blockage
// detection still needs the snapshots they ask for.
void keep_for_blockage(ts_filter& engine, const configuration_data_t& configuration) {
  // The flags follow the switch both ways: with detection off they are cleared, even if the preset
  // had set them.
  const bool keep = configuration.detect_blk_parameters.enable_detect;
  engine.current_preset().keep_depth_for_blockage = keep;
  engine.current_preset().keep_confidence_for_blockage = keep;
}

}  // namespace

bool select_post_filter_preset(ts_filter* engine, const configuration_data_t& configuration, std::int32_t filtering,
                               tq720_error_details_t* error) {
  // Only the value 1 turns filtering on, and preset id 0 stands for no selection. Both cases
  // succeed without touching the engine, which may then be null.
  if (filtering != 1 || configuration.tsfilter_preset_post == 0) return true;
  try {
    select_on(engine, configuration.tsfilter_preset_post, range_in_millimetres(configuration.unambiguous_ranges, 0));
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so it must be caught first or it would be turned
    // into an error record.
    throw;
  } catch (const std::exception&) {
    return fail(error, -1, selection_failed);
  }
  // The engine is not null here, as select_on would have thrown.
  keep_for_blockage(*engine, configuration);
  return true;
}

bool select_dual_filter_presets(ts_filter* low, ts_filter* high, ts_filter* post,
                                const configuration_data_t& configuration, std::int32_t pre_filtering,
                                std::int32_t filtering, tq720_error_details_t* error) {
  try {
    // Low takes the first listed range and high the second. The engines are set in turn, so if
    // high is refused, low already has its new preset and range. Unlike the post preset, the ids
    // here are not tested for 0.
    if (pre_filtering == 1) {
      select_on(low, configuration.tsfilter_preset_pre_low_fmod,
                range_in_millimetres(configuration.unambiguous_ranges, 0));
      select_on(high, configuration.tsfilter_preset_pre_high_fmod,
                range_in_millimetres(configuration.unambiguous_ranges, 1));
    }
    if (filtering == 1 && configuration.tsfilter_preset_post != 0) {
      // The combined range is a single value in metres rather than a list entry, so it is
      // converted in place.
      select_on(post, configuration.tsfilter_preset_post, configuration.effective_unambiguous_range * 1000.0f);
      keep_for_blockage(*post, configuration);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return fail(error, -1, selection_failed);
  }
  return true;
}

std::unique_ptr<ts_filter> load_filter_engine(const ts::camera_geometry::camera_parameters& camera,
                                              std::string_view document, const engine_load& load,
                                              const configuration_data_t& configuration, tq720_error_details_t* error) {
  // Built outside the try blocks, so an exception from construction reaches the caller as it is.
  // From here the unique_ptr owns the engine, and each null return below destroys it.
  auto engine = std::make_unique<ts_filter>(camera, engine_invalid_value, load.band_runner);
  try {
    std::istringstream text{std::string(document)};
    read_filter_presets_json(text, *engine);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    // Missing keys and bad values, and the JSON library's parse and type
    // errors.
    log_error(fmt::runtime(std::string(load.texts.read_failure_log)), failure.what());
    // The exception's own text goes to the log only; the error record gets the fixed message.
    set_error(error, -1, load.texts.read_failure);
    return nullptr;
  }
  log_debug(fmt::runtime(std::string(load.texts.read_success_log)));
  try {
    // The same test as in select_on, before the preset is selected; its text is what the failure
    // log then shows.
    if (!is_usable_unambiguous_range(load.range_mm)) throw std::length_error("vector<T> too long");
    engine->select_preset(load.preset_id);
    log_debug(fmt::runtime(std::string(load.texts.select_success_log)), load.preset_id);
    engine->set_unambiguous_range(load.range_mm);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    log_error(fmt::runtime(std::string(load.texts.select_failure_log)), load.preset_id, failure.what());
    set_error(error, -1, load.texts.select_failure);
    return nullptr;
  }
  if (load.keep_for_blockage) keep_for_blockage(*engine, configuration);
  return engine;
}

std::unique_ptr<ts_filter> load_post_filter_engine(const ts::camera_geometry::camera_parameters& camera,
                                                   std::string_view document, const configuration_data_t& configuration,
                                                   tq720_error_details_t* error,
                                                   const tsfilter_band_runner_t& band_runner) {
  // The log texts are formatted at run time, so their placeholders must match the arguments above:
  // two for the selection failure, one for the read failure and the selection success.
  static constexpr engine_load_texts texts{
      "Failed to load json filter presets - {}", "failed to load json filter presets",
      "Succeeded to load json filter presets.",  "Failed to load filter preset id {} - {}",
      "failed to select filter preset",          "Succeeded to load filter preset id {}"};
  const step_timer timer(performance_bits::fine_processing_steps, "filter_configure");
  // The `true` asks for the keep flags to follow the configuration, not for them to be on.
  const engine_load load{configuration.tsfilter_preset_post, range_in_millimetres(configuration.unambiguous_ranges, 0),
                         true, texts, band_runner};
  return load_filter_engine(camera, document, load, configuration, error);
}

}  // namespace tessera
