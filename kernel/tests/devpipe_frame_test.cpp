/*
 * Checks the wire layout of a frame as devpipe_write_frame produces it: a 12-byte header, two
 * bytes per pixel, a 16-byte footer with the trailer, and four zero escape bytes when the length
 * is a whole multiple of the packet size. The tests fill a layout record, write it whole or in
 * pieces, and compare bytes at fixed offsets. Multi-byte values are read back in host order, so
 * the expected numbers suppose a little-endian host.
 */
#include "devpipe/devpipe_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies the value out instead of casting the pointer, since the offset need not be aligned.
std::uint32_t u32_at(const std::vector<unsigned char>& bytes, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// A 3 x 2 frame of 12 + 12 + 16 = 40 bytes. The layout keeps only a pointer to the pixels, so the
// vector must outlive it. The packet size stays 0, which means no escape bytes.
devpipe_frame_layout small_frame(const std::vector<std::uint16_t>& pixels) {
  devpipe_frame_layout layout{};
  layout.width = 3;
  layout.height = 2;
  layout.frame_number = 0x01020304;
  layout.pixels = pixels.data();
  for (unsigned i = 0; i < DEVPIPE_TRAILER_LENGTH; ++i) layout.trailer[i] = static_cast<unsigned char>(0xE0 + i);
  return layout;
}

TEST(DevpipeFrame, LengthsAndEscape) {
  // 640 x 480 pixels take 614400 bytes, and header and footer add 28.
  EXPECT_EQ(devpipe_frame_length(640 * 480), 614428u);
  EXPECT_EQ(devpipe_footer_offset(6), 24u);
  // 2034 pixels make 4096 bytes, a whole multiple of 1024 and 512.
  EXPECT_EQ(devpipe_wire_length(devpipe_frame_length(2034), 1024), 4100u);
  EXPECT_EQ(devpipe_wire_length(devpipe_frame_length(2034), 512), 4100u);
  // One pixel more gives 4098 bytes, which already ends in a short packet, so nothing is added.
  EXPECT_EQ(devpipe_wire_length(devpipe_frame_length(2035), 1024), 4098u);
  // Packet size 0 turns the escape off even for a length that would otherwise need it.
  EXPECT_EQ(devpipe_wire_length(4096, 0), 4096u);
}

TEST(DevpipeFrame, GoodFrameByteForByte) {
  const std::vector<std::uint16_t> pixels{1, 2, 3, 0x0A0B, 5, 0xFFFF};
  const devpipe_frame_layout layout = small_frame(pixels);
  // The buffer is larger than the frame and filled with 0x55, so that a write past byte 40 shows.
  std::vector<unsigned char> out(64, 0x55);
  ASSERT_EQ(devpipe_write_frame(&layout, 0, out.data(), out.size()), 40u);
  // The footer signature starts at byte 24, the frame number at 28 and the trailer at 32; numbers
  // go out low byte first.
  const unsigned char expected[40] = {'Q', 'U', 'I', 'L', 3,    0,    2,    0,    4,    3,    2,    1,    1,    0,
                                      2,   0,   3,   0,   0x0B, 0x0A, 5,    0,    0xFF, 0xFF, 0xAC, 0xB0, 0xB1, 0xA6,
                                      4,   3,   2,   1,   0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7};
  EXPECT_EQ(std::memcmp(out.data(), expected, 40), 0);
  EXPECT_EQ(out[40], 0x55) << "nothing written past the frame";
}

TEST(DevpipeFrame, PiecesOfAnySizeMakeTheWholeWireFrame) {
  const std::vector<std::uint16_t> pixels(2034, 0x1234);
  devpipe_frame_layout layout{};
  layout.width = 2034;
  layout.height = 1;
  layout.frame_number = 7;
  layout.pixels = pixels.data();
  layout.max_packet_size = 1024;
  ASSERT_EQ(devpipe_frame_wire_length(&layout), 4100u);
  std::vector<unsigned char> whole(4100);
  ASSERT_EQ(devpipe_write_frame(&layout, 0, whole.data(), whole.size()), 4100u);
  EXPECT_EQ(u32_at(whole, 4096), 0u) << "escape bytes are zero";
  // Sizes 1 and 3 split the fields of header and footer, so the writer must be able to resume at
  // any offset, not just at field boundaries.
  for (std::size_t piece : {1u, 3u, 512u, 1000u}) {
    std::vector<unsigned char> joined;
    std::vector<unsigned char> buffer(piece);
    for (std::uint64_t offset = 0;;) {
      std::size_t n = devpipe_write_frame(&layout, offset, buffer.data(), buffer.size());
      // A return of 0 marks the end of the wire frame and is the only way out of this loop.
      if (n == 0) break;
      joined.insert(joined.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
      offset += n;
    }
    EXPECT_EQ(joined, whole) << piece;
  }
}

// Each fault bit must change its own field and leave the frame at 40 bytes.
TEST(DevpipeFrame, FaultsBreakOneFieldEach) {
  const std::vector<std::uint16_t> pixels(6, 0);
  struct fault_case {
    std::uint32_t fault;
    std::size_t offset;
    std::uint32_t expected;
  };
  // The declared size fault raises the height in the upper half from 2 to 3: 0x00020003 becomes
  // 0x00030003. The footer number fault adds 1 to the frame number.
  const fault_case cases[] = {
      {0, 0, 0x4C495551},  // "QUIL"
      {DEVPIPE_FRAME_BAD_HEADER_SIGNATURE, 0, 0x58495551},
      {DEVPIPE_FRAME_BAD_FOOTER_SIGNATURE, 24, DEVPIPE_FOOTER_SIGNATURE ^ 1u},
      {DEVPIPE_FRAME_FOOTER_NUMBER, 28, 0x01020305},
      {DEVPIPE_FRAME_DECLARED_SIZE, 4, 0x00030003},
  };
  for (const auto& c : cases) {
    devpipe_frame_layout layout = small_frame(pixels);
    layout.faults = c.fault;
    std::vector<unsigned char> out(40);
    ASSERT_EQ(devpipe_write_frame(&layout, 0, out.data(), out.size()), 40u);
    EXPECT_EQ(u32_at(out, c.offset), c.expected) << c.fault;
  }
}

TEST(DevpipeFrame, NullPixelsLeaveTheDestinationsPixelsAndBadArgumentsWriteNothing) {
  devpipe_frame_layout layout{};
  layout.width = 2;
  layout.height = 1;
  std::vector<unsigned char> out(32, 0x77);
  ASSERT_EQ(devpipe_write_frame(&layout, 0, out.data(), out.size()), 32u);
  // The pixels of this 2 x 1 frame lie at bytes 12 to 15, between header and footer, and keep the
  // fill value.
  EXPECT_EQ(u32_at(out, 12), 0x77777777u);
  EXPECT_EQ(u32_at(out, 16), DEVPIPE_FOOTER_SIGNATURE);
  // Offset 32 is the end of the frame, so nothing is left to write.
  EXPECT_EQ(devpipe_write_frame(&layout, 32, out.data(), out.size()), 0u);
  EXPECT_EQ(devpipe_write_frame(nullptr, 0, out.data(), out.size()), 0u);
  EXPECT_EQ(devpipe_write_frame(&layout, 0, nullptr, 4), 0u);
}

}  // namespace
