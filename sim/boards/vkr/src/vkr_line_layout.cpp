#include "sim/vkr_line_layout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

namespace ll = line_layout;

struct alignment {
  std::uint32_t step;
  std::uint32_t gap;
};

alignment alignment_of(int header_kind) { return header_kind == 1 ? alignment{128, 16} : alignment{256, 32}; }

// The wire carries the words as the host lays them, and a line's bytes are
// its words low byte first: on a little-endian host a line's bytes are
// copied as they are.
static_assert(std::endian::native == std::endian::little, "line bytes are copied as little-endian words");

std::span<const std::uint8_t> bytes_of(std::span<const std::uint16_t> words) {
  return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size_bytes()};
}

// A channel as the layout reads it: lines of bytes, each padded with zero
// bytes to `words_per_line` words; the last may be shorter.
struct channel_lines {
  std::span<const std::uint8_t> bytes;
  std::size_t line_bytes = 0;
  std::uint32_t words_per_line = 0;

  std::size_t lines() const { return (bytes.size() + line_bytes - 1) / line_bytes; }
  std::span<const std::uint8_t> line(std::size_t index) const {
    const auto at = index * line_bytes;
    return bytes.subspan(at, std::min(line_bytes, bytes.size() - at));
  }
};

// Writes lines at a cursor into words sized beforehand, every word written
// (zeros included): a reused frame's old words never show through.
class line_writer {
 public:
  explicit line_writer(std::uint16_t* at) : at_(at) {}
  std::uint16_t* at() const { return at_; }

  // One line: header, then `words` words of payload from `data` (zero past
  // its end), framed when asked.
  void line(bool first, std::uint32_t number, std::span<const std::uint8_t> data, std::uint32_t words, bool framed,
            std::uint16_t data_type) {
    const std::uint32_t length = words + (framed ? ll::leading_words + ll::trailing_words : 0);
    const auto& sync = first ? ll::first_line_sync : ll::later_line_sync;
    at_ = std::copy(std::begin(sync), std::end(sync), at_);
    *at_++ = static_cast<std::uint16_t>((length >> 16) & 0xFF);  // fields A and B are 0
    *at_++ = static_cast<std::uint16_t>(length);
    *at_++ = static_cast<std::uint16_t>(number >> 16);
    *at_++ = static_cast<std::uint16_t>(number);
    if (framed) {
      *at_++ = data_type;
      at_ = std::fill_n(at_, ll::leading_words - 1, 0);
    }
    auto* const payload = reinterpret_cast<std::uint8_t*>(at_);
    std::memcpy(payload, data.data(), data.size());
    std::memset(payload + data.size(), 0, std::size_t{words} * 2 - data.size());
    at_ += words;
    if (framed) at_ = std::fill_n(at_, ll::trailing_words, 0);
  }

  // A frame-start or frame-end short packet: four payload words, the first
  // carrying the data type.
  void short_packet(bool first, std::uint32_t number, std::uint16_t data_type) {
    const std::uint16_t payload[ll::short_packet_words] = {data_type, 0, 0, 0};
    line(first, number, bytes_of(payload), ll::short_packet_words, false, 0);
  }

 private:
  std::uint16_t* at_;
};

[[noreturn]] void refuse_empty_lines() {
  throw std::invalid_argument("line layout: a channel must hold whole, non-empty lines");
}

channel_lines checked_lines(std::span<const std::uint8_t> bytes, std::size_t line_bytes) {
  if (line_bytes == 0 || bytes.empty()) refuse_empty_lines();
  const auto words_per_line = (line_bytes + 1) / 2;
  if (words_per_line + ll::leading_words + ll::trailing_words > 0xFFFFFFu) {
    throw std::invalid_argument("line layout: a line is longer than its 24-bit length allows");
  }
  return {bytes, line_bytes, static_cast<std::uint32_t>(words_per_line)};
}

channel_lines checked_lines(const line_channel& channel) {
  if (channel.words_per_line == 0 || channel.words.size() % channel.words_per_line != 0) refuse_empty_lines();
  return checked_lines(bytes_of(channel.words), std::size_t{channel.words_per_line} * 2);
}

// Returns the end of the channel's lines.
std::uint16_t* lay_out_channel(const channel_lines& channel, std::uint32_t frame_number, bool framed,
                               std::uint16_t* out) {
  line_writer writer(out);
  std::uint32_t index = 0;
  // The first line of a channel carries the frame number, the others their index.
  const auto number = [&] { return index == 0 ? frame_number : index; };
  if (framed) {
    writer.short_packet(true, number(), ll::frame_start);
    ++index;
  }
  const auto lines = channel.lines();
  for (std::size_t line = 0; line < lines; ++line, ++index) {
    writer.line(index == 0, number(), channel.line(line), channel.words_per_line, framed, ll::data_line);
  }
  if (framed) writer.short_packet(false, number(), ll::frame_end);
  return writer.at();
}

// Into `words`, whose storage is reused.
laid_out_frame lay_out(std::span<const channel_lines> channels, std::uint32_t frame_number,
                       const line_layout_options& options, std::vector<std::uint16_t> words) {
  const auto align = alignment_of(options.header_kind);
  // Room for the whole layout at once (a bound: every line at its longest,
  // a gap and an alignment step per channel); a reused frame of the same
  // layout already has it.
  std::size_t bound = 0;
  std::size_t widest = 0;
  for (const auto& channel : channels) {
    const std::size_t lines = channel.lines() + 2;
    const std::size_t line = std::max<std::size_t>(channel.words_per_line, ll::short_packet_words) + ll::header_words +
                             ll::leading_words + ll::trailing_words;
    bound += lines * line + align.gap + align.step;
    widest = std::max(widest, line);
  }
  // The last row is padded to the full width.
  words.resize(std::max(words.size(), bound + widest));
  const auto begin = words.begin();
  std::size_t used = 0;
  std::uint32_t longest = 0;
  for (const auto& channel : channels) {
    if (used != 0) {
      const auto start = (used + align.gap + align.step - 1) / align.step * align.step;
      std::fill(begin + used, begin + start, 0);
      used = start;
    }
    used = lay_out_channel(channel, frame_number, options.packet_framing, words.data() + used) - words.data();
    const auto framing = options.packet_framing ? ll::leading_words + ll::trailing_words : 0;
    longest = std::max({longest, channel.words_per_line + framing + ll::header_words,
                        options.packet_framing ? ll::short_packet_words + ll::header_words : 0});
  }
  laid_out_frame frame;
  if (used == 0) return frame;
  const auto height = (used + longest - 1) / longest;
  if (longest > 0xFFFF || height > 0xFFFF) {
    throw std::invalid_argument("line layout: the frame outgrows the frame header's width or height");
  }
  frame.width = static_cast<std::uint16_t>(longest);
  frame.height = static_cast<std::uint16_t>(height);
  const auto size = std::size_t{frame.width} * frame.height;
  std::fill(begin + used, begin + size, 0);
  words.resize(size);
  frame.words = std::move(words);
  return frame;
}

}  // namespace

laid_out_frame lay_out_lines(std::span<const line_channel> channels, std::uint32_t frame_number,
                             const line_layout_options& options) {
  std::vector<channel_lines> lines;
  lines.reserve(channels.size());
  for (const auto& channel : channels) lines.push_back(checked_lines(channel));
  return lay_out(lines, frame_number, options, {});
}

laid_out_frame lay_out_byte_lines(const byte_lines& channel, std::uint32_t frame_number,
                                  const line_layout_options& options, std::vector<std::uint16_t> room) {
  const auto lines = checked_lines(channel.bytes, channel.row_bytes);
  return lay_out({&lines, 1}, frame_number, options, std::move(room));
}

}  // namespace sim
