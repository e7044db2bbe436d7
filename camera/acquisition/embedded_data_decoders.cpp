/*
 * Decodes the embedded rows that follow the image in each component of a part into one metadata
 * record, or rejects the part. The parser and reader factories choose by meta kind between a fixed
 * metadata line and these rows. For the rows, decode measures the part, checks and reads each
 * component, optionally completes the damaged ones from component 0, and then derives uid,
 * exposure, frame number and temperatures. Frame counters and accumulated exposures live in the
 * caller's meta_decoder_state, so parts of one stream must be decoded in order with the same
 * state; the uid reader needs no state.
 */
#include "acquisition/embedded_data_decoders.h"

#include <algorithm>
#include <numeric>
#include <string>

#include <fmt/format.h>

#include "acquisition/decoder_state.h"
#include "acquisition/embedded_layout.h"
#include "acquisition/exposure_conversion.h"
#include "acquisition/part_lines.h"
#include "tessera/log_manager.h"

namespace tessera {
namespace {

// Never destroyed: a reading thread may still decode while the process exits.
const std::vector<std::uint32_t>& default_exttemp_location = *new std::vector<std::uint32_t>{2, 127};

// A part is a run of components of equal size, each made of its image rows followed by its
// embedded rows. image_bytes is therefore also the offset of the first embedded row within a
// component.
struct part_geometry {
  std::uint64_t components = 0;
  std::uint64_t row_bytes = 0;
  std::uint64_t component_bytes = 0;
  std::uint64_t image_bytes = 0;
};

// The values one component's rows carry. `filled` is false for a component
// that failed the format check and has not been completed.
struct component_values {
  bool filled = false;
  std::uint32_t depth_map_id = 0;
  std::uint32_t uid_low_bits = 0;
  std::uint32_t uframe_id = 0;
  std::uint32_t frame_counter = 0;
  std::uint32_t component_number = 0;
  float sensor_temperature = 0.0f;
  // Stays empty for a component that failed the format check, even after completion, so
  // update_uframe_exposures passes over it.
  std::optional<std::uint32_t> exposure_cycles;
  std::uint64_t mode_uid = 0;
};

// Derives the sizes that later row access relies on, and answers nothing when they do not hold
// together. At 640x480 pixels, 2 bytes per pixel and 2 embedded rows, a row has 1280 bytes, the
// image 614400 and the component 482 * 1280 = 616960.
std::optional<part_geometry> measure_part(std::span<const std::uint8_t> part, const meta_decoder_settings& settings,
                                          const embedded_layout& layout) {
  part_geometry geometry;
  std::uint64_t lines = std::uint64_t{settings.native_height} + layout.embedded_rows;
  // The products come from settings, and a wrapped result would look like a small component and
  // let the row offsets point at the wrong bytes.
  if (__builtin_mul_overflow(std::uint64_t{settings.native_width}, settings.bytes_per_pixel, &geometry.row_bytes) ||
      __builtin_mul_overflow(lines, geometry.row_bytes, &geometry.component_bytes)) {
    log_part_error("*** METADATA: component size of {}x{} pixels at {} bytes overflows", settings.native_width,
                   settings.native_height, settings.bytes_per_pixel);
    return std::nullopt;
  }
  if (geometry.row_bytes < minimum_row_bytes(layout)) {
    log_part_error("*** METADATA: embedded data row of {} bytes is shorter than {} bytes", geometry.row_bytes,
                   minimum_row_bytes(layout));
    return std::nullopt;
  }
  // A part may be longer than the configured size. The component count below comes from that size,
  // not from the part, so surplus bytes are ignored, as is a remainder too small for a whole
  // component.
  if (part.size() < settings.bytes_per_chunk) {
    log_part_error("*** METADATA: part of {} bytes is shorter than the part size {}", part.size(),
                   settings.bytes_per_chunk);
    return std::nullopt;
  }
  geometry.components = settings.bytes_per_chunk / geometry.component_bytes;
  // From here on a geometry has at least one component, which decode needs for values.front() and
  // for the temperature mean.
  if (geometry.components == 0) {
    log_part_error("*** METADATA: part of {} bytes holds no component of {} bytes", settings.bytes_per_chunk,
                   geometry.component_bytes);
    return std::nullopt;
  }
  geometry.image_bytes = std::uint64_t{settings.native_height} * geometry.row_bytes;
  return geometry;
}

// A view of one component's embedded rows that copies nothing. It keeps a reference to the
// geometry and a span of the part, so both must outlive it. The component index must be below
// geometry.components, because subspan does not check its range.
class component_rows {
 public:
  component_rows(std::span<const std::uint8_t> part, const part_geometry& geometry, std::uint64_t component)
      : part_(part), geometry_(geometry), start_(component * geometry.component_bytes + geometry.image_bytes) {}

  std::span<const std::uint8_t> row(embedded_row name) const {
    // The enumerator's value is the row's position after the image, so the order of embedded_row
    // has to match the order of the rows in the part.
    return part_.subspan(start_ + static_cast<std::uint64_t>(name) * geometry_.row_bytes, geometry_.row_bytes);
  }

  // The row length was checked against the layout, so fixed fields fit.
  std::uint64_t read(const embedded_field& field) const {
    // Step 2 takes every other embedded byte: a field of two bytes starting at embedded byte 4 is
    // read from embedded bytes 4 and 6, which sit at row bytes 12 and 18.
    return read_embedded_bytes(row(field.row), field.byte, field.count, 2).value_or(0);
  }

 private:
  std::span<const std::uint8_t> part_;
  const part_geometry& geometry_;
  std::uint64_t start_;
};

// Tells whether a component's rows carry the expected markers, before any field in them is
// believed. It indexes up to row byte 392 without a check of its own, so measure_part must have
// accepted the row length first. The tq590 family needs both markers in rows A, B and C; the
// others need the start marker in row A only, and the five format markers in rows A and B.
bool format_ok(const component_rows& rows, const embedded_layout& layout) {
  constexpr std::uint8_t row_start_marker = 0x0A;
  constexpr std::uint8_t format_marker = 0x07;
  if (layout.family == sensor_family::tq590) {
    return std::ranges::all_of(std::array{embedded_row::a, embedded_row::b, embedded_row::c}, [&](embedded_row r) {
      return rows.row(r)[0] == row_start_marker && rows.row(r)[380] == format_marker;
    });
  }
  // Embedded bytes 127 to 131 of rows A and B.
  constexpr std::array<std::size_t, 5> marker_bytes{380, 384, 386, 390, 392};
  return rows.row(embedded_row::a)[0] == row_start_marker &&
         std::ranges::all_of(std::array{embedded_row::a, embedded_row::b}, [&](embedded_row r) {
           return std::ranges::all_of(marker_bytes, [&](std::size_t b) { return rows.row(r)[b] == format_marker; });
         });
}

component_values read_component(const component_rows& rows, const embedded_layout& layout) {
  component_values values;
  values.filled = true;
  values.depth_map_id = static_cast<std::uint32_t>(rows.read(layout.depth_map_id));
  values.uid_low_bits = values.depth_map_id & layout.uid_mask;
  // Layouts without a microframe field take it from bits 4 to 6 of the depth map id: 0x35 gives 3.
  values.uframe_id =
      layout.uframe_id ? static_cast<std::uint32_t>(rows.read(*layout.uframe_id)) : (values.depth_map_id >> 4) & 0x07;
  values.frame_counter = static_cast<std::uint32_t>(rows.read(layout.frame_counter));
  values.component_number = static_cast<std::uint32_t>(rows.read(layout.component_number));
  // A flag of 0 means the reading is stored with 40 added: a raw 65 then stands for 25, while with
  // any other flag it stays 65.
  const float offset = rows.read(layout.temperature_flag) == 0 ? 40.0f : 0.0f;
  values.sensor_temperature = static_cast<float>(rows.read(layout.sensor_temperature)) - offset;
  // Set for each component that is read, which lets decode dereference it in its log line.
  values.exposure_cycles = static_cast<std::uint32_t>(rows.read(layout.exposure));
  if (layout.mode_uid) {
    values.mode_uid = rows.read(*layout.mode_uid);
  }
  return values;
}

// A blank, then each value followed by a blank; "- " for a component that
// failed the format check.
template <typename Member>
std::string list_text(const std::vector<component_values>& values, Member member) {
  std::string text = " ";
  for (const component_values& v : values) {
    if (v.filled) {
      fmt::format_to(std::back_inserter(text), "{} ", v.*member);
    } else {
      text += "- ";
    }
  }
  return text;
}

bool debug_enabled() { return log_manager::instance().logger()->should_log(spdlog::level::debug); }

void log_lists(const std::vector<component_values>& values, const embedded_layout& layout, std::string_view prefix) {
  // Returning early spares a steady stream the cost of building texts that would not be logged.
  if (!debug_enabled()) {
    return;
  }
  if (prefix.empty()) {
    log_debug("frame id         : [{}]", list_text(values, &component_values::frame_counter));
    log_debug("depth map id     : [{}]", list_text(values, &component_values::depth_map_id));
    log_debug("uframe id        : [{}]", list_text(values, &component_values::uframe_id));
    log_debug("component number : [{}]", list_text(values, &component_values::component_number));
    if (layout.mode_uid) {
      log_debug("mode_uid         : [{}]", list_text(values, &component_values::mode_uid));
    }
    return;
  }
  log_debug("completement frame id         : [{}]", list_text(values, &component_values::frame_counter));
  log_debug("completement depth_map_id     : [{}]", list_text(values, &component_values::depth_map_id));
  log_debug("completement uframe id        : [{}]", list_text(values, &component_values::uframe_id));
  log_debug("completement component number : [{}]", list_text(values, &component_values::component_number));
  if (layout.mode_uid) {
    log_debug("completement mode_uid         : [{}]", list_text(values, &component_values::mode_uid));
  }
}

// Components 1 onwards take the values of component 0, their positions
// counted on from it (four components per microframe).
void complete_from_first(std::vector<component_values>& values) {
  const component_values& first = values.front();
  for (std::size_t k = 1; k < values.size(); ++k) {
    component_values& v = values[k];
    v.filled = true;
    v.component_number = first.component_number + static_cast<std::uint32_t>(k & 3);
    v.uframe_id = first.uframe_id + static_cast<std::uint32_t>(k >> 2);
    v.frame_counter = first.frame_counter;
    v.depth_map_id = first.depth_map_id;
    v.uid_low_bits = first.uid_low_bits;
    v.sensor_temperature = first.sensor_temperature;
    v.mode_uid = first.mode_uid;
  }
}

// The uid a part is judged by: the configured base combined with the low bits from the depth map
// id, or the mode uid for tq590 when settings ask for it.
std::uint32_t decoded_uid(const component_values& first, const meta_decoder_settings& settings,
                          const embedded_layout& layout) {
  std::uint32_t uid = settings.uid_base | first.uid_low_bits;
  if (layout.family == sensor_family::tq590 && settings.uid_assign_to_swid) {
    // Clearing the top bit keeps the uid non-negative when it is stored in the record's signed
    // mode_uid.
    uid = static_cast<std::uint32_t>(first.mode_uid) & 0x7FFFFFFF;
  }
  // Answering the expected uid makes the comparison in decode succeed whatever the part carries.
  if (!settings.confirm_uid) {
    log_debug("confirm_uid disable uid update [0x{:08x} to 0x{:08x}]", uid, settings.uid);
    uid = settings.uid;
  }
  return uid;
}

// Fills the record's exposures and returns false when a microframe id is out of range. For tq720
// the first component alone decides and the shared accumulator is not used; the other families
// merge into it, so their record can also hold exposures from earlier parts.
bool set_exposure(const std::vector<component_values>& values, const meta_decoder_settings& settings,
                  const embedded_layout& layout, meta_decoder_state& state, orla_meta_data& record) {
  if (layout.family == sensor_family::tq720) {
    record.extra_data.exposure =
        cycles_to_microseconds_single(values.front().exposure_cycles.value_or(0), settings.master_clock);
    return true;
  }
  thread_local std::vector<component_exposure> exposures;  // reused, as the component values are
  exposures.resize(values.size());
  std::ranges::transform(values, exposures.begin(), [](const component_values& v) {
    return component_exposure{v.uframe_id, v.exposure_cycles};
  });
  return update_uframe_exposures(state, settings.exposure_uframes, exposures, settings.master_clock, record);
}

// Unwraps the first component's counter and stores the frame number. For tq720 the counter counts
// microframes: with 4 per frame, counters 8 to 11 all give frame 2. A gap is only logged and the
// part goes on.
void set_frame_id(const component_values& first, const meta_decoder_settings& settings, const embedded_layout& layout,
                  meta_decoder_state& state, orla_meta_data& record) {
  const bool tq720 = layout.family == sensor_family::tq720;
  const frame_number_step step = state.track(first.frame_counter, tq720 ? settings.number_of_microframes : 1);
  // The record keeps 31 bits, but the continuity check uses the full number, so passing that limit
  // is not reported as a gap.
  record.frame_id = static_cast<std::uint32_t>(step.frame_number & 0x7FFFFFFF);
  const auto current = static_cast<std::int64_t>(step.frame_number);
  // An unchanged number is accepted because several parts can belong to one frame. After frame 7,
  // both 7 and 8 pass, while 9 or 6 is logged.
  if (step.previous != -1 && current != step.previous + 1 && current != step.previous) {
    if (tq720) {
      log_part_warning("frame-id is not continuous [prev {} / current {}]", step.previous, current);
    } else {
      log_part_error("frame-id is not continuous [prev {} / current {}]", step.previous, current);
    }
  }
}

// Returns whether the part is usable, together with its record. Failures give an empty record,
// except for disagreeing frame counters, where the filled record comes along. The order of steps
// matters for the state: exposures are merged before the uid is compared, while the frame counter
// advances only after it matched, so a part of another mode does not disturb the frame numbering.
// A failure later than that has already advanced it.
meta_decode_result decode(std::span<const std::uint8_t> part, const meta_decoder_settings& settings,
                          const embedded_layout& layout, meta_decoder_state& state) {
  const bool tq720 = layout.family == sensor_family::tq720;
  // track divides by this number, so 0 has to be stopped here.
  if (tq720 && settings.number_of_microframes == 0) {
    log_part_error("*** METADATA: number_of_microframes is 0");
    return {false, {}};
  }
  const std::optional<part_geometry> geometry = measure_part(part, settings, layout);
  if (!geometry) {
    return {false, {}};
  }
  const std::vector<std::uint32_t>& exttemp_location =
      settings.exttemp_location.empty() ? default_exttemp_location : settings.exttemp_location;

  // Reused by each reading thread, so that a steady stream decodes without
  // allocating.
  thread_local std::vector<component_values> values;
  // assign resets each element, so nothing from the thread's previous part remains, and it reuses
  // the capacity already allocated.
  values.assign(geometry->components, component_values{});
  std::uint32_t last_read_counter = 0;
  for (std::uint64_t i = 0; i < geometry->components; ++i) {
    const component_rows rows(part, *geometry, i);
    if (!format_ok(rows, layout)) {
      if (tq720) {
        log_part_error("*** METADATA: invalid magic bytes");
        return {false, {}};
      }
      // A damaged component can be skipped only when completion will fill it in. Component 0 is
      // the source of that completion, so its failure always rejects the part.
      if (settings.completement && i > 0) {
        log_debug("Embedded data format failed at component : [{}]", i);
        continue;
      }
      log_part_error("Embedded data format failed at component : [{}]", i);
      return {false, {}};
    }
    values[i] = read_component(rows, layout);
    log_debug("emb_exposure : [{} {}]", i, *values[i].exposure_cycles);
    // Ends up as the counter of the last component that passed the format check. It is kept apart
    // because completion overwrites the counters in values.
    last_read_counter = values[i].frame_counter;
  }

  if (!tq720) {
    log_lists(values, layout, {});
    // Past this point each component is filled: either none failed, or completion supplied the
    // missing ones. The averages and counter checks below rely on that.
    if (settings.completement) {
      complete_from_first(values);
      log_lists(values, layout, "completement");
    }
  }

  const component_values& first = values.front();
  orla_meta_data record;
  record.uframe_id = first.uframe_id;
  record.component_number = first.component_number;
  record.uid = decoded_uid(first, settings, layout);
  record.mode_uid = static_cast<std::int32_t>(record.uid);

  if (!set_exposure(values, settings, layout, state, record)) {
    return {false, {}};
  }

  // An expected uid of 0xFFFFFFFF accepts whichever uid the part carries. Otherwise a mismatch
  // drops the part before its counter is tracked; it is an error for tq720 and a debug message for
  // the rest.
  if (record.uid != settings.uid && settings.uid != 0xFFFFFFFF) {
    if (tq720) {
      log_part_error("meta uid is different from expected uid : [meta uid {}/ expected uid {}]", record.uid,
                     settings.uid);
    } else {
      log_debug("meta uid is different from expected uid : [meta uid {}/ expected uid {}]", record.uid, settings.uid);
    }
    return {false, {}};
  }

  set_frame_id(first, settings, layout, state, record);

  if (!tq720) {
    log_debug("exposure          : [{}]", record.extra_data.exposure);
  } else if (debug_enabled()) {
    log_debug("DEPTH_MAP_NUMBER  : [{}]", list_text(values, &component_values::frame_counter));
    log_debug("depth_map_id      : [{}]", list_text(values, &component_values::depth_map_id));
    log_debug("uframe_id         : [{}]", list_text(values, &component_values::uframe_id));
    log_debug("frame_id         : {}", record.frame_id);
    log_debug("exposure         : [{}]", record.extra_data.exposure);
  }

  const std::uint64_t n = geometry->components;
  // With 8 components and last_four_components set, the window starts at 4 and averages components
  // 4 to 7. With 3 components, or without the setting, it starts at 0 and averages all of them. It
  // is never empty, so the division below has a divisor of at least 1.
  const std::uint64_t window_start = settings.last_four_components && n >= 4 ? n - 4 : 0;
  const double temperature_sum =
      std::accumulate(values.begin() + static_cast<std::ptrdiff_t>(window_start), values.end(), 0.0,
                      [](double sum, const component_values& v) { return sum + v.sensor_temperature; });
  record.sensor_temperature = static_cast<float>(temperature_sum / static_cast<double>(n - window_start));
  log_debug("sensor_temperature  : [{}]", record.sensor_temperature);

  // External temperature is taken from one row only, that of the first component in the window,
  // and not averaged like the sensor temperature.
  const component_rows window_rows(part, *geometry, window_start);
  const std::optional<external_temperature> external = decode_external_temperature(
      window_rows.row(layout.exttemp.row), exttemp_location, layout.exttemp.byte, settings.temp_quadratic_params);
  if (!external) {
    return {false, {}};
  }
  record.laser_temperature = external->temperature;
  record.raw_laser_temperature = static_cast<std::uint16_t>(external->raw);
  record.exttemp_codes = external->codes;
  record.exttemp_values = external->values;
  log_debug("laser_temperature : [{}] / raw_laser_temperature [0x{:04x}]", record.laser_temperature,
            record.raw_laser_temperature);

  // At most the last four components are compared: with 8 components these are 4 to 7, with 2 both
  // of them. After completion they all carry component 0's counter, so the check then asks whether
  // the last readable component belongs to the same frame as component 0.
  const std::uint64_t m = std::min<std::uint64_t>(n, 4);
  const bool counters_agree =
      std::all_of(values.end() - static_cast<std::ptrdiff_t>(m), values.end(),
                  [&](const component_values& v) { return v.frame_counter == last_read_counter; });
  if (!counters_agree) {
    if (tq720) {
      log_part_error("Incorrect frame received -- frame counters not identical");
    } else {
      log_part_error("Incorrect frame recieved. All frame counter are not the same.");
    }
    log_part_error(" >> FRAME-ID : [{}]", list_text(values, &component_values::frame_counter));
    return {false, record};
  }
  // Only a warning, since the record is still returned as usable. Parts with a single component
  // are exempt, because there the position may be other than 0.
  if (!tq720 && n != 1 && first.component_number != 0) {
    log_part_warning("The component number of frame id {} is mismatch.(first component number is {}, not 0)",
                     first.frame_counter, first.component_number);
  }
  return {true, record};
}

// The uid of the part's first component, read as `decode` reads it, but
// without the counters: a part too short or damaged for that has none.
std::optional<std::uint32_t> read_part_uid(std::span<const std::uint8_t> part, const meta_decoder_settings& settings,
                                           const embedded_layout& layout) {
  const std::optional<part_geometry> geometry = measure_part(part, settings, layout);
  if (!geometry) return std::nullopt;
  const component_rows rows(part, *geometry, 0);
  // Only component 0 is checked, so damage further on in the part does not prevent an answer.
  if (!format_ok(rows, layout)) return std::nullopt;
  return decoded_uid(read_component(rows, layout), settings, layout);
}

const embedded_layout& layout_of(sensor_family family) {
  switch (family) {
    case sensor_family::tq720:
      return tq720_layout;
    case sensor_family::tq590:
      return tq590_layout;
    case sensor_family::tq280:
      break;
  }
  // Reached for tq280 through the break above, and for a value outside the enumeration, so a
  // reference is always returned.
  return tq280_layout;
}

}  // namespace

// This entry point and the two after it fix the layout themselves; settings.family is not
// consulted.
meta_decode_result decode_embedded_data_components(std::span<const std::uint8_t> part,
                                                   const meta_decoder_settings& settings, meta_decoder_state& state) {
  return decode(part, settings, tq280_layout, state);
}

meta_decode_result decode_embedded_data_meta_header(std::span<const std::uint8_t> part,
                                                    const meta_decoder_settings& settings, meta_decoder_state& state) {
  return decode(part, settings, tq720_layout, state);
}

meta_decode_result decode_embedded_data_components_with_mode_uid(std::span<const std::uint8_t> part,
                                                                 const meta_decoder_settings& settings,
                                                                 meta_decoder_state& state) {
  return decode(part, settings, tq590_layout, state);
}

// Builds the parser for a mode once, so that the choice of kind and layout is not repeated for
// each part. The parser holds its own settings, and later changes to the caller's do not reach it;
// a new mode needs a new parser.
meta_data_parser make_meta_data_parser(meta_decoder_settings settings) {
  if (settings.meta_kind < embedded_data_meta_kind) {
    return [kind = settings.meta_kind](std::span<const std::uint8_t> part, meta_decoder_state&) {
      return read_fixed_meta_line(kind, part);
    };
  }
  if (settings.meta_kind != embedded_data_meta_kind) {
    log_error("unknown meta kind {}", settings.meta_kind);
    // An unknown kind still yields a callable parser, one that rejects each part. The error is
    // logged once, here, rather than for every part.
    return [](std::span<const std::uint8_t>, meta_decoder_state&) { return meta_decode_result{false, {}}; };
  }
  const embedded_layout* layout = &layout_of(settings.family);
  // Only a pointer to the layout is captured, so the layout must outlive the parser.
  return [layout, settings = std::move(settings)](std::span<const std::uint8_t> part, meta_decoder_state& state) {
    return decode(part, settings, *layout, state);
  };
}

// Builds a function that answers a part's uid without decoding the rest or touching any decoder
// state.
part_uid_reader make_part_uid_reader(meta_decoder_settings settings) {
  if (settings.meta_kind < embedded_data_meta_kind) {
    return [kind = settings.meta_kind](std::span<const std::uint8_t> part) -> std::optional<std::uint32_t> {
      const meta_decode_result line = read_fixed_meta_line(kind, part);
      if (!line.first) return std::nullopt;
      return static_cast<std::uint32_t>(line.second.mode_uid);
    };
  }
  // Returns an empty reader, which the caller must test for before calling. With confirm_uid off,
  // decoded_uid would answer the expected uid for any part and so say nothing about the part
  // itself.
  if (settings.meta_kind != embedded_data_meta_kind || !settings.confirm_uid) return {};
  const embedded_layout* layout = &layout_of(settings.family);
  return [layout, settings = std::move(settings)](std::span<const std::uint8_t> part) {
    return read_part_uid(part, settings, *layout);
  };
}

}  // namespace tessera
