#pragma once

// The sensor's side of the raw frame format: a frame payload with the image
// rows of every component followed by the family's embedded-data rows, and
// its split into the parts a stream delivers. It keeps its own layout table
// and shares no code with the camera's decoders, so that a mistake in one
// shows up against the other.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace sim::frame {

enum class family { tq280, tq720, tq590 };

struct geometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;   // per microframe
  std::uint32_t microframes = 0;
  std::uint32_t meta_frames = 1;  // repetitions of the microframe sequence
  std::uint32_t bytes_per_pixel = 2;

  bool operator==(const geometry&) const = default;
};

// What the sensor writes into the embedded rows of one frame.
struct frame_values {
  std::uint32_t uid = 0;        // the mode uid; its low bits go into the rows
  std::uint64_t mode_uid = 0;   // tq590: the 8-byte mode uid of row C
  std::uint32_t frame_number = 0;
  // Exposure in master-clock cycles per microframe; the last one repeats.
  std::vector<std::uint32_t> exposure_cycles{1000};
  // Sensor temperature byte per component of the frame (the last one
  // repeats) and its flag: 0 means the byte is offset by 40 degrees.
  std::vector<std::uint8_t> temperature_bytes{65};
  std::uint8_t temperature_flag = 0;
  // External temperature: location codes and one value per code, written
  // big-endian over the code's bytes (two for 0, 1, 2, 3 and 16, else one).
  std::vector<std::uint32_t> exttemp_location{2, 127};
  std::vector<std::uint32_t> exttemp_values{296, 0};
};

// Faults a test can inject; components are counted across the whole frame
// (microframe slot x components + component).
struct fault_switches {
  std::optional<std::uint32_t> broken_format_component;
  std::optional<std::uint32_t> odd_counter_component;  // frame counter + 1
  std::optional<std::uint32_t> odd_uid_component;      // uid low bits + 1
  std::optional<std::uint32_t> short_part;             // this part loses its last byte
};

// Fills every byte of one image row: (microframe, component, row, the row's
// bytes).
using row_filler = std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::span<std::uint8_t>)>;

// Writes a constant sample into every pixel.
void fill_constant_sample(std::uint32_t uframe, std::uint32_t component, std::uint32_t row,
                          std::span<std::uint8_t> bytes);

std::uint32_t embedded_rows(family f);
std::uint64_t component_bytes(family f, const geometry& g);
std::uint64_t payload_bytes(family f, const geometry& g);

// The whole payload of one frame. Throws std::invalid_argument when the rows
// are too short for the family's embedded fields or the geometry is empty.
std::vector<std::uint8_t> write_payload(family f, const geometry& g, const frame_values& values,
                                        const row_filler& filler = fill_constant_sample,
                                        const fault_switches& faults = {});
// The same into `payload`, whose room is kept: a stream of frames then maps
// no fresh memory for each (which costs page faults, and under tsan its
// shadow's too).
void write_payload_into(std::vector<std::uint8_t>& payload, family f, const geometry& g, const frame_values& values,
                        const row_filler& filler = fill_constant_sample, const fault_switches& faults = {});
// Only the embedded rows of every component into `payload`, a whole frame
// whose image rows stay as they are: the values and faults of a frame touch
// no other bytes, so a stream whose images did not change rewrites these
// alone. Throws std::invalid_argument like write_payload, and when
// `payload` is not a frame of `g`.
void write_embedded_rows_into(std::span<std::uint8_t> payload, family f, const geometry& g,
                              const frame_values& values, const fault_switches& faults = {});

// Stream type 0: one part per microframe; 1: one per component; 2: the whole
// frame. Throws std::invalid_argument for another stream type.
std::vector<std::vector<std::uint8_t>> split_parts(family f, const geometry& g, int stream_type,
                                                   std::span<const std::uint8_t> payload,
                                                   const fault_switches& faults = {});
// The parts split_parts copies, as views of `payload`.
std::vector<std::span<const std::uint8_t>> part_views(family f, const geometry& g, int stream_type,
                                                      std::span<const std::uint8_t> payload,
                                                      const fault_switches& faults = {});

}  // namespace sim::frame
