// The input is the core-presets document. The group parsers run in the
// loader's order; the JSON library's and the uid conversion's exceptions are
// the only ones allowed out of a parser, as the loader catches them.
#include <exception>
#include <stdexcept>
#include <span>

#include <nlohmann/json.hpp>

#include "config/core_presets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> document(data, size);
  tessera::core_preset_tables tables;
  for (const auto parse : {tessera::parse_processor_presets, tessera::parse_auto_exposure_presets,
                           tessera::parse_ambient_presets, tessera::parse_detect_blk_presets}) {
    try {
      if (!parse(document, tables)) {
        break;
      }
    } catch (const nlohmann::json::exception&) {
      break;
    } catch (const std::invalid_argument&) {
      break;
    } catch (const std::out_of_range&) {
      break;
    }
  }
  return 0;
}
