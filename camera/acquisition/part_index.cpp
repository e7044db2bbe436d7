/*
 * Builds the function that numbers a stream's parts consecutively from their decoded meta data,
 * counting components as well unless the stream type is 0.
 */
#include "acquisition/part_index.h"

namespace tessera {
namespace {

// Microframes counted over the frames; 32-bit arithmetic that wraps.
std::uint32_t microframe_index(std::uint32_t microframes, const orla_meta_data& meta) {
  return microframes * meta.frame_id + meta.uframe_id;
}

}  // namespace

part_index_function make_part_index_function(const configuration_data_t& configuration) {
  // Copied into the returned function, which may therefore outlive the configuration.
  const std::uint32_t microframes = configuration.number_of_microframes;
  const std::uint32_t components = configuration.number_of_components;
  if (configuration.stream_type == 0) {
    return [microframes](const orla_meta_data& meta) { return microframe_index(microframes, meta); };
  }
  return [microframes, components](const orla_meta_data& meta) {
    // With 9 microframes and 4 components, frame 2, microframe 3, component 1 gives 4 * 21 + 1 =
    // 85.
    return components * microframe_index(microframes, meta) + meta.component_number;
  };
}

}  // namespace tessera
