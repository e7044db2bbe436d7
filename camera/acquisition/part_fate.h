#pragma once

// What became of a part read from a stream, as the frame assembler tells
// those who watch the parts (playback, the log of parts that make no frame).

#include <cstddef>
#include <cstdint>

namespace tessera {

enum class part_fate : std::uint8_t {
  another_size,     // not the stream's part size
  undecodable,      // its meta data could not be read
  another_mode,     // it names the uid of another mode
  first_second,     // of the first second, without a laser temperature yet
  out_of_order,     // placed, though its frame expected another part
  in_order,         // placed where its frame expected it; the frame goes on
  completes_frame,  // placed last in its frame
  overheating,      // ended the stream; the last fate
};

inline constexpr std::size_t part_fate_count = static_cast<std::size_t>(part_fate::overheating) + 1;

// Whether the part took its place in a frame, and so moved the frame on.
constexpr bool took_place(part_fate fate) {
  return fate == part_fate::out_of_order || fate == part_fate::in_order || fate == part_fate::completes_frame;
}

}  // namespace tessera
