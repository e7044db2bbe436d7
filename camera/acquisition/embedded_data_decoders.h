#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "acquisition/decoder_state.h"
#include "acquisition/frame_meta_data.h"
#include "config/meta_decoder_settings.h"

namespace tessera {

// Big-endian fold of `count` embedded-data bytes k = start, start + step, ...
// of a row (embedded byte k sits at row byte 3k - (k mod 2)); empty when one
// of them lies past the row.
std::optional<std::uint64_t> read_embedded_bytes(std::span<const std::uint8_t> row, std::uint32_t start,
                                                 std::uint32_t count, std::uint32_t step);

// The counter state of one stream's decoders (`state`). Safe to call from the
// control thread while the reading thread decodes.
std::uint64_t unwrap_frame_counter(meta_decoder_state& state, std::uint64_t value, std::uint32_t bits);
// Clears the counter state and the previous frame number (not the exposure
// accumulator, which a part starting at microframe 0 clears).
bool reset_frame_id_tracking(meta_decoder_state& state);

// One component's microframe id and exposure in master-clock cycles; no
// cycles when its rows failed the format check and were completed.
struct component_exposure {
  std::uint32_t uframe_id = 0;
  std::optional<std::uint32_t> cycles;
};

// Folds the exposures of the part's microframes (every fourth component)
// into the state's accumulator and copies it into the record's
// extra_data. A microframe id above 7 is refused: false, nothing changed.
bool update_uframe_exposures(meta_decoder_state& state, const std::vector<std::uint32_t>& exposure_uframes,
                             std::span<const component_exposure> components, std::uint32_t master_clock,
                             orla_meta_data& record);

struct external_temperature {
  std::uint32_t values = 0;
  std::uint32_t codes = 0;
  std::uint64_t raw = 0;
  float temperature = 0.0f;
};

// Walks the location codes over the row from embedded byte `start`; empty
// when a read position lies past the row or a code-16 value meets a parameter
// list that is neither flagged -1 nor five values long.
std::optional<external_temperature> decode_external_temperature(std::span<const std::uint8_t> row,
                                                                const std::vector<std::uint32_t>& exttemp_location,
                                                                std::uint32_t start,
                                                                const std::vector<float>& temp_quadratic_params);

// {K2, K1, O2, O1, O0}: K2 (raw + O2)^2 + (raw + O1) K1 + O0. A list whose last
// value is -1 gives the raw value back with a warning; empty when the list
// has fewer than five values otherwise.
std::optional<float> convert_temperature_quadratic(std::uint64_t raw, const std::vector<float>& temp_quadratic_params);

// The embedded-data decoders of the three sensor families. Each decodes one
// part of settings.bytes_per_chunk bytes; a shorter span is refused. `state`
// carries the stream's counters and exposures from part to part.
meta_decode_result decode_embedded_data_components(std::span<const std::uint8_t> part,
                                                   const meta_decoder_settings& settings,
                                                   meta_decoder_state& state);  // tq280
meta_decode_result decode_embedded_data_meta_header(std::span<const std::uint8_t> part,
                                                    const meta_decoder_settings& settings,
                                                    meta_decoder_state& state);  // tq720
meta_decode_result decode_embedded_data_components_with_mode_uid(std::span<const std::uint8_t> part,
                                                                 const meta_decoder_settings& settings,
                                                                 meta_decoder_state& state);  // tq590

// The parser of a mode: the fixed meta line of its kind (0 to 4), or the
// embedded-data decoder of its family bound to the settings (kind 5). Any
// other kind refuses every part.
meta_data_parser make_meta_data_parser(meta_decoder_settings settings);

// The reader of the mode uid the mode's parser would take a part for: that
// of its fixed meta line (kinds 0 to 4) or of its first component's
// embedded rows (kind 5). With confirm_uid off the parser takes every part
// of kind 5 for the configured mode, and the reader reads none; nor for any
// other kind.
part_uid_reader make_part_uid_reader(meta_decoder_settings settings);

}  // namespace tessera
