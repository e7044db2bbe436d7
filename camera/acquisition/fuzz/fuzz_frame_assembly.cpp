// A run of parts of any content through the frame assembler. The input's
// header chooses the family, geometry, stream type, meta kind, uid and
// whether a layout of twice the parts waits for a new mode; the rest is cut
// into parts of the mode's part size, the last one possibly short.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "../tests/builder_frames.h"
#include "acquisition/frame_assembler.h"
#include "config/meta_decoder_settings.h"
#include "tessera/testing/scoped_log_level.h"

namespace {

// Input layout: family, width (2 bytes LE), height (2 bytes LE), components,
// microframes, meta frames, bytes per pixel, stream type, meta kind, uid
// (4 bytes LE), switches, parts.
constexpr std::size_t header_size = 16;
// Larger frames only cost time; the assembler treats every size alike.
constexpr std::uint64_t largest_payload = 1 << 22;

std::uint32_t little_endian(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

tessera::configuration_data_t configuration_of(const sim::frame::geometry& g, int stream_type) {
  tessera::configuration_data_t configuration;
  configuration.stream_type = stream_type;
  configuration.number_of_microframes = g.microframes;
  configuration.number_of_components = g.components;
  return configuration;
}

// What holds after every part, whatever it held.
void check(const tessera::frame_slot_t& slot, tessera::part_outcome outcome, std::size_t part_size) {
  const bool sound_payload = slot.payload.size() >= part_size && slot.payload.size() % part_size == 0 &&
                             std::size_t{slot.expected_index} * part_size < slot.payload.size();
  const bool sound_outcome = outcome != tessera::part_outcome::frame_complete || slot.code == 0;
  if (!sound_payload || !sound_outcome) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < header_size) return 0;
  const auto family = static_cast<sim::frame::family>(data[0] % 3);
  const sim::frame::geometry g{.width = little_endian(data + 1, 2) % 4096,
                               .height = little_endian(data + 3, 2) % 1024,
                               .components = data[5] % 9u,
                               .microframes = data[6] % 9u,
                               .meta_frames = data[7] % 3u,
                               .bytes_per_pixel = (data[8] & 1) != 0 ? 4u : 2u};
  const int stream_type = data[9] % 3;
  const std::uint32_t meta_kind = data[10] % 7u;  // 6: no decoder
  const std::uint32_t uid = little_endian(data + 11, 4);
  const bool pending_layout = (data[15] & 1) != 0;

  const std::uint64_t payload = sim::frame::payload_bytes(family, g);
  const std::uint64_t parts = tessera::testing::parts_per_frame(g, stream_type);
  if (payload == 0 || payload > largest_payload || parts == 0 || payload / parts == 0) return 0;
  const std::size_t part_size = payload / parts;

  const tessera::testing::scoped_log_level quiet(spdlog::level::off);
  tessera::meta_decoder_settings decoder = tessera::testing::settings_for(family, g, stream_type, uid);
  const auto part_index = tessera::make_part_index_function(configuration_of(g, stream_type));
  tessera::frame_assembler assembler(
      part_size, {meta_kind, tessera::make_meta_data_parser(decoder)},
      {static_cast<std::uint32_t>(parts), part_index, 0.0f},
      [](std::uint32_t) {
        tessera::meta_data_extension extension;
        extension.frame_rate = 30.0f;
        return extension;
      },
      {-20.0f, 100.0f, 0.0f, 70.0f}, [] {}, {});
  if (pending_layout &&
      !assembler.set_frame_layout(2 * part_size * parts, 2 * static_cast<std::uint32_t>(parts), part_index, 0.0f)) {
    __builtin_trap();
  }

  tessera::frame_slot_t slot;
  std::span<const std::uint8_t> run(data + header_size, size - header_size);
  while (!run.empty()) {
    const std::size_t received = std::min(part_size, run.size());
    std::memcpy(assembler.part_place(slot), run.data(), received);
    run = run.subspan(received);
    const tessera::part_outcome outcome = assembler.place_part(slot, received);
    check(slot, outcome, part_size);
    if (outcome == tessera::part_outcome::streaming_ends) break;
  }
  return 0;
}
