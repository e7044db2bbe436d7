/*
 * Produces any byte window of a frame in its wire form, so a caller can stream it in pieces.
 * devpipe_write_frame builds the header and footer on the stack, then hands them, the pixels and
 * the escape zeros to lay_field, which copies just the part inside the window. Nothing is kept
 * between calls: a caller passes the same layout each time and advances the offset by the returned
 * count.
 */
#include "devpipe/devpipe_frame.h"

#include <string.h>

/* Lays the part of a field at `field_offset` of the frame that overlaps the
   window [offset, offset + capacity) into the window; a NULL field is zeros. */
static void lay_field(const void* field, uint64_t field_offset, uint64_t field_length, uint64_t offset,
                      unsigned char* destination, uint64_t capacity) {
  /* For a 64 x 4 frame the footer covers [524, 540); with the window [512, 1024), its 16 bytes
     land at destination + 12. */
  uint64_t first = field_offset > offset ? field_offset : offset;
  uint64_t field_end = field_offset + field_length;
  uint64_t window_end = offset + capacity;
  uint64_t last = field_end < window_end ? field_end : window_end;
  /* Must precede the subtractions below: they are unsigned and would wrap for a field outside the
     window. */
  if (first >= last) return;
  if (field == NULL) {
    memset(destination + (first - offset), 0, (size_t)(last - first));
  } else {
    memcpy(destination + (first - offset), (const unsigned char*)field + (first - field_offset),
           (size_t)(last - first));
  }
}

/* Shifts pick the bytes, so the stored order is the same on any host: 0xA6B1B0AC becomes AC B0 B1
   A6. */
static uint32_t to_le32(uint32_t value) {
  uint32_t out;
  unsigned char bytes[4] = {(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                            (unsigned char)(value >> 24)};
  memcpy(&out, bytes, 4);
  return out;
}

static uint16_t to_le16(uint16_t value) {
  uint16_t out;
  unsigned char bytes[2] = {(unsigned char)value, (unsigned char)(value >> 8)};
  memcpy(&out, bytes, 2);
  return out;
}

uint64_t devpipe_frame_wire_length(const devpipe_frame_layout* frame) {
  if (frame == NULL) return 0;
  return devpipe_wire_length(devpipe_frame_length((uint64_t)frame->width * frame->height), frame->max_packet_size);
}

size_t devpipe_write_frame(const devpipe_frame_layout* frame, uint64_t offset, void* destination, size_t capacity) {
  if (frame == NULL || destination == NULL) return 0;
  /* Widened before multiplying, since 65535 x 65535 does not fit a 32-bit int. */
  const uint64_t pixels = (uint64_t)frame->width * frame->height;
  const uint64_t frame_length = devpipe_frame_length(pixels);
  const uint64_t wire_length = devpipe_wire_length(frame_length, frame->max_packet_size);
  if (offset >= wire_length) return 0;
  const uint64_t count = wire_length - offset < capacity ? wire_length - offset : capacity;
  unsigned char* out = (unsigned char*)destination;

  devpipe_frame_header header;
  memcpy(header.signature, DEVPIPE_HEADER_SIGNATURE, 4);
  if (frame->faults & DEVPIPE_FRAME_BAD_HEADER_SIGNATURE) header.signature[3] = 'X';
  uint16_t declared_height = frame->height;
  if (frame->faults & DEVPIPE_FRAME_DECLARED_SIZE) declared_height = (uint16_t)(declared_height + 1u);
  header.width = to_le16(frame->width);
  header.height = to_le16(declared_height);
  header.frame_number = to_le32(frame->frame_number);
  lay_field(&header, 0, sizeof header, offset, out, count);

  /* Skipped rather than passed on, because lay_field would write zeros for NULL; the returned
     count still includes these bytes. */
  if (frame->pixels != NULL) {
    /* Pixels are u16 in memory order; on a little-endian host that is the wire order. */
    lay_field(frame->pixels, sizeof header, 2u * pixels, offset, out, count);
  }

  devpipe_frame_footer footer;
  uint32_t signature = DEVPIPE_FOOTER_SIGNATURE;
  if (frame->faults & DEVPIPE_FRAME_BAD_FOOTER_SIGNATURE) signature ^= 1u;
  uint32_t footer_number = frame->frame_number;
  if (frame->faults & DEVPIPE_FRAME_FOOTER_NUMBER) footer_number += 1u;
  footer.signature = to_le32(signature);
  footer.frame_number = to_le32(footer_number);
  memcpy(footer.trailer, frame->trailer, DEVPIPE_TRAILER_LENGTH);
  lay_field(&footer, devpipe_footer_offset(pixels), sizeof footer, offset, out, count);

  /* Length 0 or 4: 242 pixels with 512-byte packets make a 512-byte frame, so zeros fill 512 to
     515. */
  lay_field(NULL, frame_length, wire_length - frame_length, offset, out, count);
  return (size_t)count;
}
