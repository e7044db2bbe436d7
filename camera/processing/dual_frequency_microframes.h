#pragma once

// Which microframes, with which phase steps, give each frequency its I and
// Q in a two-frequency mode. configure checks every read the list names
// against the frame and process converts exactly those, so that mode data
// cannot move a read outside the payload.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config/records/configuration_data.h"

namespace tessera {

// Frequencies of a two-frequency mode.
inline constexpr std::size_t frequency_slots = 2;

enum class iq_source {
  single,       // one microframe
  hdr_copy,     // IQ HDR, the frequency taken from one microframe
  hdr_pair,     // IQ HDR, the frequency combined from the short and long microframes
  accumulated,  // summed over the accumulation and the frequency's microframes
};

iq_source iq_source_of(const configuration_data_t& configuration, std::int64_t frequency);

// Calls visit(microframe, phase-step index) for each conversion of
// `frequency`, in order; stops at the first false and answers it.
template <typename Visit>
bool for_each_conversion(const configuration_data_t& configuration, std::int64_t frequency, Visit&& visit) {
  const std::int64_t f = frequency;
  const std::int64_t components = configuration.number_of_components;
  const auto& parameters = configuration.processor_parameters;
  switch (iq_source_of(configuration, f)) {
    case iq_source::single:
      return visit(f, f * components);
    case iq_source::hdr_copy: {
      // The frequency after the HDR pair moves up by one microframe.
      const std::int64_t p = parameters.accumulate_iq_hdr_frequency_index == 0 ? f + 1 : f;
      return visit(p, p * components);
    }
    case iq_source::hdr_pair:
      for (const std::int64_t k : {std::int64_t{parameters.accumulate_iq_hdr_short_microframe_index},
                                   std::int64_t{parameters.accumulate_iq_hdr_long_microframe_index}}) {
        if (!visit(f + k, (f + k) * components)) return false;
      }
      return true;
    case iq_source::accumulated: {
      const std::int64_t pairs = configuration.number_of_microframes / 2;
      const auto accumulation = static_cast<std::int64_t>(configuration.accumulation_size);
      std::int64_t j = 0;
      for (std::int64_t a = 0; a < accumulation; ++a) {
        for (std::int64_t k = 0; k < pairs; ++k, ++j) {
          if (!visit(f + 2 * j, (f + 2 * k) * components)) return false;
        }
      }
      return true;
    }
  }
  return false;
}

// Why a two-frequency mode cannot be processed, or nothing when it can:
// two frequencies and ranges, a pixel count within 32 bits, and every read
// for_each_conversion names inside the payload.
std::optional<std::string> dual_frequency_mode_fault(const configuration_data_t& configuration);

}  // namespace tessera
