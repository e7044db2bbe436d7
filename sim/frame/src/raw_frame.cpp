/*
 * Builds a frame by walking its components in order, filling the image rows through the caller's
 * filler and then clearing and writing the embedded rows. Where each embedded field goes comes
 * from the family's layout, and the row length is checked against it first, because the writer
 * itself checks no bounds. Splitting works on the finished payload and only cuts it into views or
 * copies.
 */
#include "sim/frame/raw_frame.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "sensor_layout.h"

namespace sim::frame {
namespace {

std::uint32_t exttemp_byte_count(std::uint32_t code)
{
  switch (code) {
  case 0: case 1: case 2: case 3: case 16:
    return 2;
  default:
    return 1;
  }
}

// One past the last byte a slot touches in its row. Values use every second byte index, which
// row_offset turns into a position in the row; count must be at least 1.
std::uint64_t slot_end(const slot& s)
{
  return row_offset(s.byte + 2ull * (s.count - 1)) + 1;
}

// The shortest row that holds every field, as the largest end over all of them. It must cover
// whatever write_format and write_embedded_rows write, so a new field there needs its end here.
std::uint64_t needed_row_bytes(const sensor_layout& l, const frame_values& values)
{
  std::uint64_t end = l.marker_at_380_only ? 381 : row_offset(131) + 1;
  for (const slot& s : {l.uid_byte, l.frame_counter, l.component, l.temperature, l.temperature_flag, l.exposure}) {
    end = std::max(end, slot_end(s));
  }
  if (!l.uframe_in_uid_byte) {
    end = std::max(end, slot_end(l.uframe));
  }
  if (l.has_mode_uid) {
    end = std::max(end, slot_end(l.mode_uid));
  }
  // Walks the codes as write_embedded_rows does. The default codes 2 and 127 take two bytes and
  // one, so k ends 6 past the start and the last byte written is at k - 2. With no codes nothing
  // is needed.
  std::uint64_t k = l.exttemp.byte;
  for (const std::uint32_t code : values.exttemp_location) {
    k += 2ull * exttemp_byte_count(code);
  }
  if (k > l.exttemp.byte) {
    end = std::max(end, row_offset(k - 2) + 1);
  }
  return end;
}

// An index past the end repeats the last entry: {10, 20} at index 5 gives 20. An empty list gives
// zero, tested first because size() - 1 would wrap.
template <typename T>
T pick(const std::vector<T>& list, std::size_t index)
{
  return list.empty() ? T{} : list[std::min(index, list.size() - 1)];
}

// A view of one component's embedded rows. It owns nothing, so the payload must outlive it.
class embedded_writer {
public:
  embedded_writer(std::span<std::uint8_t> rows, std::uint64_t row_bytes) : rows_(rows), row_bytes_(row_bytes) {}

  std::span<std::uint8_t> row(std::uint32_t index) const { return rows_.subspan(index * row_bytes_, row_bytes_); }

  // Writes the value most significant byte first, on every second byte index: 296 (0x0128) in two
  // bytes puts 01 at first_byte and 28 at first_byte + 2. Higher bits are dropped, and count may
  // not exceed 8, the width of the value.
  void put(std::uint32_t row_index, std::uint32_t first_byte, std::uint32_t count, std::uint64_t value) const
  {
    const std::span<std::uint8_t> r = row(row_index);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t shift = 8 * (count - 1 - i);
      r[row_offset(first_byte + 2ull * i)] = static_cast<std::uint8_t>(value >> shift);
    }
  }

  void put(const slot& s, std::uint64_t value) const { put(s.row, s.byte, s.count, value); }

private:
  std::span<std::uint8_t> rows_;
  std::uint64_t row_bytes_;
};

void write_format(const embedded_writer& w, const sensor_layout& l)
{
  for (std::uint32_t r = 0; r < l.rows; ++r) {
    w.row(r)[0] = 0x0A;
    if (l.marker_at_380_only) {
      w.row(r)[380] = 0x07;
    } else if (r < 2) {
      for (std::uint32_t k = 127; k <= 131; ++k) {
        w.row(r)[row_offset(k)] = 0x07;
      }
    }
  }
}

void write_embedded_rows(const embedded_writer& w, const sensor_layout& l, const geometry& g,
                         const frame_values& values, const fault_switches& faults, std::uint32_t frame_component,
                         std::uint32_t uframe, std::uint32_t component)
{
  write_format(w, l);
  // Has to follow write_format, which would restore the byte. An unset fault compares unequal to
  // every component, so it never fires.
  if (faults.broken_format_component == frame_component) {
    w.row(0)[0] = 0x00;
  }
  std::uint32_t uid_bits = values.uid & l.uid_mask;
  if (faults.odd_uid_component == frame_component) {
    // Masked again so that an all-ones uid wraps to 0 and does not spill into the bits above.
    uid_bits = (uid_bits + 1) & l.uid_mask;
  }
  if (l.uframe_in_uid_byte) {
    // Microframe in bits 4 to 6, uid below: microframe 3 with uid bits 5 gives 0x35. Microframe 8
    // would read as 0 again.
    w.put(l.uid_byte, ((uframe & 0x07) << 4) | uid_bits);
  } else {
    w.put(l.uid_byte, uid_bits);
    w.put(l.uframe, uframe);
  }
  // Families that count microframes number them through the stream: frame 10 of 4 microframes,
  // microframe 2, counts 42. Only the low 8 bits are stored, so 256 reads as 0.
  std::uint64_t counter = l.counts_microframes ? std::uint64_t{values.frame_number} * g.microframes + uframe
                                               : values.frame_number;
  if (faults.odd_counter_component == frame_component) {
    ++counter;
  }
  w.put(l.frame_counter, counter & 0xFF);
  w.put(l.component, component);
  // Temperature is picked per component of the whole frame, exposure per microframe, so exposures
  // repeat with every meta frame.
  w.put(l.temperature, pick(values.temperature_bytes, frame_component));
  w.put(l.temperature_flag, values.temperature_flag);
  w.put(l.exposure, pick(values.exposure_cycles, uframe));
  if (l.has_mode_uid) {
    w.put(l.mode_uid, values.mode_uid);
  }
  std::uint32_t k = l.exttemp.byte;
  // The location codes only set how many bytes each value takes; they are not written themselves.
  // A code without a value gets 0.
  for (std::size_t i = 0; i < values.exttemp_location.size(); ++i) {
    const std::uint32_t count = exttemp_byte_count(values.exttemp_location[i]);
    w.put(l.exttemp.row, k, count, i < values.exttemp_values.size() ? values.exttemp_values[i] : 0);
    k += 2 * count;
  }
}

std::uint64_t row_bytes(const geometry& g)
{
  return std::uint64_t{g.width} * g.bytes_per_pixel;
}

// Throws before a byte is written. A height of 0 passes and leaves a frame of embedded rows alone.
void check_writable(const sensor_layout& l, const geometry& g, const frame_values& values)
{
  if (g.width == 0 || g.components == 0 || g.microframes == 0 || g.meta_frames == 0 || g.bytes_per_pixel == 0) {
    throw std::invalid_argument("empty frame geometry");
  }
  const std::uint64_t needed = needed_row_bytes(l, values);
  if (row_bytes(g) < needed) {
    throw std::invalid_argument("rows of " + std::to_string(row_bytes(g)) + " bytes cannot hold the embedded data (" +
                                std::to_string(needed) + " bytes)");
  }
}

// Calls `each(frame_component, microframe, component, its bytes)` for every
// component of the frame in `payload`, in order.
template <typename Each>
void for_each_component(family f, const geometry& g, std::span<std::uint8_t> payload, const Each& each)
{
  const std::uint64_t bytes = component_bytes(f, g);
  // With 2 microframes, 2 meta frames and 3 components, slot 3 is microframe 1 again and holds
  // frame components 9 to 11. The payload must have exactly payload_bytes, or the subspans run out
  // of range.
  const std::uint32_t slots = g.microframes * g.meta_frames;
  for (std::uint32_t s = 0; s < slots; ++s) {
    for (std::uint32_t c = 0; c < g.components; ++c) {
      const std::uint32_t frame_component = s * g.components + c;
      each(frame_component, s % g.microframes, c, payload.subspan(frame_component * bytes, bytes));
    }
  }
}

}  // namespace

// With two bytes per pixel, low byte first, every sample is 0x0400, which is 1024.
void fill_constant_sample(std::uint32_t, std::uint32_t, std::uint32_t, std::span<std::uint8_t> bytes)
{
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = i % 2 == 0 ? 0x00 : 0x04;
  }
}

std::uint32_t embedded_rows(family f)
{
  return layout_of(f).rows;
}

std::uint64_t component_bytes(family f, const geometry& g)
{
  // Widened to 64 bits before adding and multiplying, so large geometries do not wrap.
  return (std::uint64_t{g.height} + embedded_rows(f)) * row_bytes(g);
}

std::uint64_t payload_bytes(family f, const geometry& g)
{
  return component_bytes(f, g) * g.components * g.microframes * g.meta_frames;
}

std::vector<std::uint8_t> write_payload(family f, const geometry& g, const frame_values& values,
                                        const row_filler& filler, const fault_switches& faults)
{
  std::vector<std::uint8_t> payload;
  write_payload_into(payload, f, g, values, filler, faults);
  return payload;
}

void write_payload_into(std::vector<std::uint8_t>& payload, family f, const geometry& g, const frame_values& values,
                        const row_filler& filler, const fault_switches& faults)
{
  // Checked before the resize, so a bad geometry leaves the caller's buffer as it was.
  check_writable(layout_of(f), g, values);
  // The fillers write every byte of the image rows and the embedded rows are
  // cleared on their own: a stream then writes each frame's bytes once.
  payload.resize(payload_bytes(f, g));
  for_each_component(f, g, payload, [&](std::uint32_t, std::uint32_t uframe, std::uint32_t c,
                                        std::span<std::uint8_t> component) {
    for (std::uint32_t row = 0; row < g.height; ++row) {
      filler(uframe, c, row, component.subspan(row * row_bytes(g), row_bytes(g)));
    }
  });
  write_embedded_rows_into(payload, f, g, values, faults);
}

void write_embedded_rows_into(std::span<std::uint8_t> payload, family f, const geometry& g,
                              const frame_values& values, const fault_switches& faults)
{
  const sensor_layout& l = layout_of(f);
  check_writable(l, g, values);
  if (payload.size() != payload_bytes(f, g)) {
    throw std::invalid_argument("payload of " + std::to_string(payload.size()) + " bytes is not a frame of " +
                                std::to_string(payload_bytes(f, g)) + " bytes");
  }
  const std::uint64_t image_bytes = std::uint64_t{g.height} * row_bytes(g);
  for_each_component(f, g, payload, [&](std::uint32_t frame_component, std::uint32_t uframe, std::uint32_t c,
                                        std::span<std::uint8_t> component) {
    const std::span<std::uint8_t> embedded = component.subspan(image_bytes);
    // A reused payload still holds the last frame's values; a shorter list of external
    // temperatures would otherwise leave old bytes behind.
    std::fill(embedded.begin(), embedded.end(), std::uint8_t{0});
    const embedded_writer writer(embedded, row_bytes(g));
    write_embedded_rows(writer, l, g, values, faults, frame_component, uframe, c);
  });
}

std::vector<std::vector<std::uint8_t>> split_parts(family f, const geometry& g, int stream_type,
                                                   std::span<const std::uint8_t> payload,
                                                   const fault_switches& faults)
{
  std::vector<std::vector<std::uint8_t>> parts;
  for (const auto view : part_views(f, g, stream_type, payload, faults)) parts.emplace_back(view.begin(), view.end());
  return parts;
}

// The views borrow the payload, which must stay alive and in place while they are used. For 2
// microframes, 2 meta frames and 3 components, type 0 gives 4 parts, type 1 gives 12 and type 2
// one.
std::vector<std::span<const std::uint8_t>> part_views(family f, const geometry& g, int stream_type,
                                                      std::span<const std::uint8_t> payload,
                                                      const fault_switches& faults)
{
  std::uint64_t part_bytes = 0;
  switch (stream_type) {
  case 0:
    part_bytes = component_bytes(f, g) * g.components;
    break;
  case 1:
    part_bytes = component_bytes(f, g);
    break;
  case 2:
    part_bytes = payload.size();
    break;
  default:
    throw std::invalid_argument("unknown stream type " + std::to_string(stream_type));
  }
  // The zero test comes first to keep the remainder from dividing by zero, as an empty payload
  // would with type 2.
  if (part_bytes == 0 || payload.size() % part_bytes != 0) {
    throw std::invalid_argument("payload of " + std::to_string(payload.size()) + " bytes does not split into parts of " +
                                std::to_string(part_bytes) + " bytes");
  }
  std::vector<std::span<const std::uint8_t>> parts;
  for (std::uint64_t offset = 0; offset < payload.size(); offset += part_bytes) {
    std::uint64_t size = part_bytes;
    // parts.size() is the index of the part about to be added. Only its view shrinks; the offset
    // still moves by the full part, so later parts start where they should.
    if (faults.short_part == parts.size()) {
      --size;
    }
    parts.push_back(payload.subspan(offset, size));
  }
  return parts;
}

}  // namespace sim::frame
