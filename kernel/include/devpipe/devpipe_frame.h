#ifndef DEVPIPE_FRAME_H
#define DEVPIPE_FRAME_H

/* One frame as a VKR board streams it on the bulk-in pipe, and as it lands in
   a frame buffer: header "QUIL", u16 width, u16 height, u32 frame number;
   width x height u16 pixels row by row; footer signature 0xA6B1B0AC and the
   frame number again; 8 trailer bytes nobody on the host interprets. Plain
   C, little-endian, packed. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEVPIPE_HEADER_SIGNATURE "QUIL"
#define DEVPIPE_FOOTER_SIGNATURE 0xA6B1B0ACu
#define DEVPIPE_TRAILER_LENGTH 8u
/* Zero bytes after a frame whose length is a whole multiple of the pipe's
   MaxPacketSize, so that it still ends with a short packet. */
#define DEVPIPE_ESCAPE_LENGTH 4u

#pragma pack(push, 1)
typedef struct devpipe_frame_header {
  char signature[4]; /* "QUIL", no terminator */
  uint16_t width;
  uint16_t height;
  uint32_t frame_number;
} devpipe_frame_header;

typedef struct devpipe_frame_footer {
  uint32_t signature; /* DEVPIPE_FOOTER_SIGNATURE */
  uint32_t frame_number;
  uint8_t trailer[DEVPIPE_TRAILER_LENGTH];
} devpipe_frame_footer;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(devpipe_frame_header) == 12, "devpipe_frame_header size");
static_assert(sizeof(devpipe_frame_footer) == 16, "devpipe_frame_footer size");
#else
_Static_assert(sizeof(devpipe_frame_header) == 12, "devpipe_frame_header size");
_Static_assert(sizeof(devpipe_frame_footer) == 16, "devpipe_frame_footer size");
#endif

/* Bytes of a frame of `pixels` pixels: 2n + 28. */
static inline uint64_t devpipe_frame_length(uint64_t pixels) {
  return 2u * pixels + sizeof(devpipe_frame_header) + sizeof(devpipe_frame_footer);
}

/* Offset of the footer in a frame of `pixels` pixels: 12 + 2n. */
static inline uint64_t devpipe_footer_offset(uint64_t pixels) { return sizeof(devpipe_frame_header) + 2u * pixels; }

/* Bytes on the wire for a frame of `frame_length` bytes on a pipe with
   `max_packet_size`: 4 bytes more when the frame is a whole multiple of it.
   A max_packet_size of 0 means no escaping. */
static inline uint64_t devpipe_wire_length(uint64_t frame_length, uint32_t max_packet_size) {
  return frame_length + ((max_packet_size != 0 && frame_length % max_packet_size == 0) ? DEVPIPE_ESCAPE_LENGTH : 0u);
}

/* Ways to break a frame on purpose (bits of devpipe_frame_layout.faults). */
enum devpipe_frame_fault {
  DEVPIPE_FRAME_BAD_HEADER_SIGNATURE = 1u << 0, /* "QUIX" instead of "QUIL" */
  DEVPIPE_FRAME_BAD_FOOTER_SIGNATURE = 1u << 1, /* footer signature with its low bit flipped */
  DEVPIPE_FRAME_FOOTER_NUMBER = 1u << 2,        /* footer frame number = header's + 1 */
  DEVPIPE_FRAME_DECLARED_SIZE = 1u << 3         /* header declares one line more than is sent */
};

typedef struct devpipe_frame_layout {
  uint16_t width;
  uint16_t height;
  uint32_t frame_number;
  /* width x height pixels, row by row; NULL leaves the pixel bytes of the
     destination as they are (a board whose DMA costs the host nothing). */
  const uint16_t* pixels;
  uint8_t trailer[DEVPIPE_TRAILER_LENGTH];
  uint32_t faults;          /* devpipe_frame_fault bits, 0 for a good frame */
  uint32_t max_packet_size; /* the pipe's; adds the escape bytes when due, 0 for none */
} devpipe_frame_layout;

/* Bytes the frame occupies on the wire (frame and escape). */
uint64_t devpipe_frame_wire_length(const devpipe_frame_layout* frame);

/* Lays bytes [offset, offset + capacity) of the frame as it goes on the wire
   into `destination`, so a board can send a frame in reads of any size.
   Returns the bytes written: min(capacity, wire length - offset), 0 when
   offset lies at or past the end, when `frame` or `destination` is NULL. */
size_t devpipe_write_frame(const devpipe_frame_layout* frame, uint64_t offset, void* destination, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* DEVPIPE_FRAME_H */
