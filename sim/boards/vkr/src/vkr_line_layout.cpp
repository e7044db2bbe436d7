#include "sim/vkr_line_layout.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

namespace ll = line_layout;

struct alignment {
  std::uint32_t step;
  std::uint32_t gap;
};

alignment alignment_of(int header_kind) { return header_kind == 1 ? alignment{128, 16} : alignment{256, 32}; }

class line_writer {
 public:
  explicit line_writer(std::vector<std::uint16_t>& out) : out_(out) {}

  // One line: header, then the payload, framed when asked.
  void line(bool first, std::uint32_t number, std::span<const std::uint16_t> data, bool framed,
            std::uint16_t data_type) {
    const std::uint32_t length =
        static_cast<std::uint32_t>(data.size()) + (framed ? ll::leading_words + ll::trailing_words : 0);
    const auto& sync = first ? ll::first_line_sync : ll::later_line_sync;
    out_.insert(out_.end(), std::begin(sync), std::end(sync));
    out_.push_back(static_cast<std::uint16_t>((length >> 16) & 0xFF));  // fields A and B are 0
    out_.push_back(static_cast<std::uint16_t>(length));
    out_.push_back(static_cast<std::uint16_t>(number >> 16));
    out_.push_back(static_cast<std::uint16_t>(number));
    if (framed) {
      out_.push_back(data_type);
      out_.insert(out_.end(), ll::leading_words - 1, 0);
    }
    out_.insert(out_.end(), data.begin(), data.end());
    if (framed) out_.insert(out_.end(), ll::trailing_words, 0);
  }

  // A frame-start or frame-end short packet: four payload words, the first
  // carrying the data type.
  void short_packet(bool first, std::uint32_t number, std::uint16_t data_type) {
    const std::uint16_t payload[ll::short_packet_words] = {data_type, 0, 0, 0};
    line(first, number, payload, false, 0);
  }

 private:
  std::vector<std::uint16_t>& out_;
};

void check_channel(const line_channel& channel) {
  if (channel.words_per_line == 0 || channel.words.empty() || channel.words.size() % channel.words_per_line != 0) {
    throw std::invalid_argument("line layout: a channel must hold whole, non-empty lines");
  }
  if (channel.words_per_line + ll::leading_words + ll::trailing_words > 0xFFFFFFu) {
    throw std::invalid_argument("line layout: a line is longer than its 24-bit length allows");
  }
}

void lay_out_channel(const line_channel& channel, std::uint32_t frame_number, bool framed,
                     std::vector<std::uint16_t>& out) {
  line_writer writer(out);
  std::uint32_t index = 0;
  // The first line of a channel carries the frame number, the others their index.
  const auto number = [&] { return index == 0 ? frame_number : index; };
  if (framed) {
    writer.short_packet(true, number(), ll::frame_start);
    ++index;
  }
  for (std::size_t at = 0; at < channel.words.size(); at += channel.words_per_line, ++index) {
    writer.line(index == 0, number(), channel.words.subspan(at, channel.words_per_line), framed, ll::data_line);
  }
  if (framed) writer.short_packet(false, number(), ll::frame_end);
}

}  // namespace

laid_out_frame lay_out_lines(std::span<const line_channel> channels, std::uint32_t frame_number,
                             const line_layout_options& options) {
  const auto align = alignment_of(options.header_kind);
  std::vector<std::uint16_t> words;
  // Room for the whole layout at once (a bound: every line at its longest,
  // a gap and an alignment step per channel), so it grows without copies.
  std::size_t bound = 0;
  std::size_t widest = 0;
  for (const auto& channel : channels) {
    if (channel.words_per_line == 0) continue;
    const std::size_t lines = channel.words.size() / channel.words_per_line + 2;
    const std::size_t line = std::max<std::size_t>(channel.words_per_line, ll::short_packet_words) +
                             ll::header_words + ll::leading_words + ll::trailing_words;
    bound += lines * line + align.gap + align.step;
    widest = std::max(widest, line);
  }
  // The last row is padded to the full width.
  words.reserve(bound + widest);
  std::uint32_t longest = 0;
  for (const auto& channel : channels) {
    check_channel(channel);
    if (!words.empty()) {
      const auto start = (words.size() + align.gap + align.step - 1) / align.step * align.step;
      words.resize(start, 0);
    }
    lay_out_channel(channel, frame_number, options.packet_framing, words);
    const auto framing = options.packet_framing ? ll::leading_words + ll::trailing_words : 0;
    longest = std::max({longest, channel.words_per_line + framing + ll::header_words,
                        options.packet_framing ? ll::short_packet_words + ll::header_words : 0});
  }
  laid_out_frame frame;
  if (words.empty()) return frame;
  const auto height = (words.size() + longest - 1) / longest;
  if (longest > 0xFFFF || height > 0xFFFF) {
    throw std::invalid_argument("line layout: the frame outgrows the frame header's width or height");
  }
  frame.width = static_cast<std::uint16_t>(longest);
  frame.height = static_cast<std::uint16_t>(height);
  words.resize(std::size_t{frame.width} * frame.height, 0);
  frame.words = std::move(words);
  return frame;
}

}  // namespace sim
