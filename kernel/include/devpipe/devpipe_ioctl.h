#ifndef DEVPIPE_IOCTL_H
#define DEVPIPE_IOCTL_H

/* The contract between the devpipe driver, its client library, the VKR
   capture drivers and the simulated boards: I/O control codes with their
   buffer records, the vendor requests on endpoint 0, the completion statuses,
   the interface GUIDs and the file versions. Plain C; every multi-byte field
   is little-endian and every record is packed. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define DEVPIPE_STATIC_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#define DEVPIPE_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* ---- I/O control codes: buffered, device type 0xF00D, functions 0x800.. */

#define DEVPIPE_DEVICE_TYPE 0xF00Du
#define DEVPIPE_ACCESS_READ 1u
#define DEVPIPE_ACCESS_WRITE 2u
#define DEVPIPE_ACCESS_READ_WRITE 3u
#define DEVPIPE_CTL_CODE(function, access) ((DEVPIPE_DEVICE_TYPE << 16) | ((access) << 14) | ((function) << 2))

#define DEVPIPE_IOCTL_OPEN DEVPIPE_CTL_CODE(0x800u, DEVPIPE_ACCESS_READ_WRITE)
#define DEVPIPE_IOCTL_CLOSE DEVPIPE_CTL_CODE(0x801u, DEVPIPE_ACCESS_READ_WRITE)
#define DEVPIPE_IOCTL_START_CAPTURE DEVPIPE_CTL_CODE(0x802u, DEVPIPE_ACCESS_WRITE)
#define DEVPIPE_IOCTL_STOP_CAPTURE DEVPIPE_CTL_CODE(0x803u, DEVPIPE_ACCESS_WRITE)
#define DEVPIPE_IOCTL_PUT_FRAME_BUFFER DEVPIPE_CTL_CODE(0x804u, DEVPIPE_ACCESS_WRITE)
#define DEVPIPE_IOCTL_GET_FRAME_DATA DEVPIPE_CTL_CODE(0x805u, DEVPIPE_ACCESS_READ)
#define DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE DEVPIPE_CTL_CODE(0x806u, DEVPIPE_ACCESS_READ)
#define DEVPIPE_IOCTL_GET_FIRM_VRESION DEVPIPE_CTL_CODE(0x807u, DEVPIPE_ACCESS_READ)
#define DEVPIPE_IOCTL_FX3_PUT_CHAR DEVPIPE_CTL_CODE(0x808u, DEVPIPE_ACCESS_WRITE)
#define DEVPIPE_IOCTL_FX3_GET_CHAR DEVPIPE_CTL_CODE(0x809u, DEVPIPE_ACCESS_READ)
#define DEVPIPE_IOCTL_I2C_WRITE DEVPIPE_CTL_CODE(0x80Au, DEVPIPE_ACCESS_WRITE)
#define DEVPIPE_IOCTL_I2C_READ DEVPIPE_CTL_CODE(0x80Bu, DEVPIPE_ACCESS_READ)
#define DEVPIPE_IOCTL_BOARD_RESET DEVPIPE_CTL_CODE(0x80Cu, DEVPIPE_ACCESS_WRITE)
#define DEVPIPE_IOCTL_BOARD_PING DEVPIPE_CTL_CODE(0x80Du, DEVPIPE_ACCESS_READ)

DEVPIPE_STATIC_ASSERT(DEVPIPE_IOCTL_OPEN == 0xF00DE000u, "OPEN code");
DEVPIPE_STATIC_ASSERT(DEVPIPE_IOCTL_START_CAPTURE == 0xF00DA008u, "START_CAPTURE code");
DEVPIPE_STATIC_ASSERT(DEVPIPE_IOCTL_GET_FRAME_DATA == 0xF00D6014u, "GET_FRAME_DATA code");
DEVPIPE_STATIC_ASSERT(DEVPIPE_IOCTL_BOARD_PING == 0xF00D6034u, "BOARD_PING code");

/* Codes whose access is read only (0xF00D6xxx) carry their record in the
   output buffer; the driver checks the output length for them and the input
   length for every other code. */
static inline int devpipe_ioctl_is_read_type(uint32_t code) { return ((code >> 14) & 3u) == DEVPIPE_ACCESS_READ; }

/* The code's name as logs write it; NULL for a code that is not ours. */
static inline const char* devpipe_ioctl_name(uint32_t code) {
  switch (code) {
    case DEVPIPE_IOCTL_OPEN:
      return "OPEN";
    case DEVPIPE_IOCTL_CLOSE:
      return "CLOSE";
    case DEVPIPE_IOCTL_START_CAPTURE:
      return "START_CAPTURE";
    case DEVPIPE_IOCTL_STOP_CAPTURE:
      return "STOP_CAPTURE";
    case DEVPIPE_IOCTL_PUT_FRAME_BUFFER:
      return "PUT_FRAME_BUFFER";
    case DEVPIPE_IOCTL_GET_FRAME_DATA:
      return "GET_FRAME_DATA";
    case DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE:
      return "GET_MAX_PACKET_SIZE";
    case DEVPIPE_IOCTL_GET_FIRM_VRESION:
      return "GET_FIRM_VRESION";
    case DEVPIPE_IOCTL_FX3_PUT_CHAR:
      return "FX3_PUT_CHAR";
    case DEVPIPE_IOCTL_FX3_GET_CHAR:
      return "FX3_GET_CHAR";
    case DEVPIPE_IOCTL_I2C_WRITE:
      return "I2C_WRITE";
    case DEVPIPE_IOCTL_I2C_READ:
      return "I2C_READ";
    case DEVPIPE_IOCTL_BOARD_RESET:
      return "BOARD_RESET";
    case DEVPIPE_IOCTL_BOARD_PING:
      return "BOARD_PING";
    default:
      return NULL;
  }
}

/* ---- Buffer records ---------------------------------------------------- */

#define DEVPIPE_TEXT_LENGTH 256u
#define DEVPIPE_I2C_DATA_LENGTH 256u
#define DEVPIPE_I2C_MAX_LENGTH 255u

#pragma pack(push, 1)

typedef struct DEVPIPE_OPEN_PARAMS {
  uint64_t frame_buffer_size; /* bytes of one frame buffer, nonzero */
  uint32_t transfer_length;   /* bytes of one bulk-in read, a multiple of MaxPacketSize */
  uint8_t num_pending_reads;  /* bulk-in reads kept outstanding */
  uint8_t reserved[3];        /* not read */
} DEVPIPE_OPEN_PARAMS;

typedef struct DEVPIPE_FRAME_DATA {
  uint64_t user_address; /* as given with PUT_FRAME_BUFFER */
  uint64_t total_bytes;  /* bytes the board sent for the frame */
} DEVPIPE_FRAME_DATA;

typedef struct DEVPIPE_FX3_CHARS {
  uint32_t length; /* 1..255; only the low 16 bits travel */
  char text[DEVPIPE_TEXT_LENGTH];
} DEVPIPE_FX3_CHARS;

typedef struct DEVPIPE_I2C_WRITE_PARAMS {
  uint32_t length;             /* 1..255 */
  uint32_t device_address;     /* I2C slave; the low 16 bits travel */
  uint8_t register_address[4]; /* most significant byte first */
  uint8_t data[DEVPIPE_I2C_DATA_LENGTH];
} DEVPIPE_I2C_WRITE_PARAMS;

typedef struct DEVPIPE_I2C_READ_PARAMS {
  uint32_t length; /* 1..255 */
  uint32_t device_address;
  uint32_t register_address;
  uint32_t timeout_ms; /* of request 8 */
  uint8_t data[DEVPIPE_I2C_DATA_LENGTH];
} DEVPIPE_I2C_READ_PARAMS;

#pragma pack(pop)

DEVPIPE_STATIC_ASSERT(sizeof(DEVPIPE_OPEN_PARAMS) == 16, "DEVPIPE_OPEN_PARAMS size");
DEVPIPE_STATIC_ASSERT(offsetof(DEVPIPE_OPEN_PARAMS, transfer_length) == 8, "transfer_length offset");
DEVPIPE_STATIC_ASSERT(offsetof(DEVPIPE_OPEN_PARAMS, num_pending_reads) == 12, "num_pending_reads offset");
DEVPIPE_STATIC_ASSERT(sizeof(DEVPIPE_FRAME_DATA) == 16, "DEVPIPE_FRAME_DATA size");
DEVPIPE_STATIC_ASSERT(offsetof(DEVPIPE_FRAME_DATA, total_bytes) == 8, "total_bytes offset");
DEVPIPE_STATIC_ASSERT(sizeof(DEVPIPE_FX3_CHARS) == 260, "DEVPIPE_FX3_CHARS size");
DEVPIPE_STATIC_ASSERT(offsetof(DEVPIPE_FX3_CHARS, text) == 4, "text offset");
DEVPIPE_STATIC_ASSERT(sizeof(DEVPIPE_I2C_WRITE_PARAMS) == 268, "DEVPIPE_I2C_WRITE_PARAMS size");
DEVPIPE_STATIC_ASSERT(offsetof(DEVPIPE_I2C_WRITE_PARAMS, device_address) == 4, "device_address offset");
DEVPIPE_STATIC_ASSERT(offsetof(DEVPIPE_I2C_WRITE_PARAMS, register_address) == 8, "register_address offset");
DEVPIPE_STATIC_ASSERT(offsetof(DEVPIPE_I2C_WRITE_PARAMS, data) == 12, "write data offset");
DEVPIPE_STATIC_ASSERT(sizeof(DEVPIPE_I2C_READ_PARAMS) == 272, "DEVPIPE_I2C_READ_PARAMS size");
DEVPIPE_STATIC_ASSERT(offsetof(DEVPIPE_I2C_READ_PARAMS, register_address) == 8, "read register offset");
DEVPIPE_STATIC_ASSERT(offsetof(DEVPIPE_I2C_READ_PARAMS, timeout_ms) == 12, "timeout_ms offset");
DEVPIPE_STATIC_ASSERT(offsetof(DEVPIPE_I2C_READ_PARAMS, data) == 16, "read data offset");

#define DEVPIPE_PUT_FRAME_BUFFER_INPUT 8u /* u64 user address */
#define DEVPIPE_MAX_PACKET_SIZE_OUTPUT 4u /* u32 */
#define DEVPIPE_FIRM_VERSION_OUTPUT 4u    /* u32 */
#define DEVPIPE_BOARD_RESET_INPUT 4u      /* u32 value */
#define DEVPIPE_BOARD_PING_OUTPUT 8u      /* two u32 */

/* ---- Vendor requests on endpoint 0 -------------------------------------- */

#define DEVPIPE_REQUEST_TYPE_OUT 0x41u /* vendor, interface, host to device */
#define DEVPIPE_REQUEST_TYPE_IN 0xC1u  /* vendor, interface, device to host */
#define DEVPIPE_REQUEST_TIMEOUT_MS 5000u

enum devpipe_request {
  DEVPIPE_REQUEST_START = 0,       /* start streaming frames */
  DEVPIPE_REQUEST_STOP = 1,        /* stop streaming */
  DEVPIPE_REQUEST_FIRMWARE = 2,    /* in: u32 firmware version */
  DEVPIPE_REQUEST_PUT_TEXT = 3,    /* out: 256 text bytes, wValue the length */
  DEVPIPE_REQUEST_GET_TEXT = 4,    /* in: 256 text bytes */
  DEVPIPE_REQUEST_I2C_WRITE = 5,   /* out: register_address[4] then data[256] */
  DEVPIPE_REQUEST_I2C_RESULT = 6,  /* in: u32 result of the last write, 0 = success */
  DEVPIPE_REQUEST_I2C_ADDRESS = 7, /* register address of the next read in wValue:wIndex */
  DEVPIPE_REQUEST_I2C_READ = 8,    /* in: 256 data bytes; time-out from the read record */
  DEVPIPE_REQUEST_BOARD_RESET = 9, /* value in wValue:wIndex */
  DEVPIPE_REQUEST_PING = 10,       /* in: 8 bytes */
  DEVPIPE_REQUEST_COUNT = 11
};

/* Data-stage lengths of the requests, indexed by request number. */
#define DEVPIPE_FIRMWARE_LENGTH 4u
#define DEVPIPE_I2C_WRITE_STAGE_LENGTH 260u
#define DEVPIPE_I2C_RESULT_LENGTH 4u
#define DEVPIPE_PING_LENGTH 8u

static inline uint16_t devpipe_request_data_length(unsigned request) {
  static const uint16_t lengths[DEVPIPE_REQUEST_COUNT] = {0,
                                                          0,
                                                          DEVPIPE_FIRMWARE_LENGTH,
                                                          DEVPIPE_TEXT_LENGTH,
                                                          DEVPIPE_TEXT_LENGTH,
                                                          DEVPIPE_I2C_WRITE_STAGE_LENGTH,
                                                          DEVPIPE_I2C_RESULT_LENGTH,
                                                          0,
                                                          DEVPIPE_I2C_DATA_LENGTH,
                                                          0,
                                                          DEVPIPE_PING_LENGTH};
  return request < DEVPIPE_REQUEST_COUNT ? lengths[request] : 0;
}

static inline uint8_t devpipe_request_type(unsigned request) {
  switch (request) {
    case DEVPIPE_REQUEST_FIRMWARE:
    case DEVPIPE_REQUEST_GET_TEXT:
    case DEVPIPE_REQUEST_I2C_RESULT:
    case DEVPIPE_REQUEST_I2C_READ:
    case DEVPIPE_REQUEST_PING:
      return DEVPIPE_REQUEST_TYPE_IN;
    default:
      return DEVPIPE_REQUEST_TYPE_OUT;
  }
}

/* GET_FIRM_VRESION's value before the board answers: bytes the board does
   not send keep these. */
#define DEVPIPE_FIRMWARE_PRESET 0xCAFEFADEu

/* ---- Completion statuses (NTSTATUS) ------------------------------------- */

#define DEVPIPE_STATUS_SUCCESS 0x00000000u
#define DEVPIPE_STATUS_UNKNOWN_CODE 0xC0000010u     /* unknown I/O control code */
#define DEVPIPE_STATUS_BUFFER_TOO_SMALL 0xC0000023u /* buffer shorter than the code's record */
#define DEVPIPE_STATUS_ACCESS_VIOLATION 0xC0000005u /* frame buffer not writable user memory */
#define DEVPIPE_STATUS_NO_MAPPING 0xC0000087u       /* no descriptor list or system mapping */
#define DEVPIPE_STATUS_NOT_READY 0xC00000A3u        /* not open, not streaming, no frame posted */
#define DEVPIPE_STATUS_TIMEOUT 0xC00000B5u          /* a vendor request timed out */
#define DEVPIPE_STATUS_ALREADY_OPEN 0xC0000108u     /* OPEN while open */
#define DEVPIPE_STATUS_CANCELLED 0xC0000120u        /* a pended GET_FRAME_DATA ended */
#define DEVPIPE_STATUS_NO_PIPE 0xC0000142u          /* device start: no bulk-in pipe 0 */
#define DEVPIPE_STATUS_FAILURE 0xC0000183u          /* any other failure */
#define DEVPIPE_STATUS_BAD_STATE 0xC0000184u        /* repeated OPEN with other reader settings */

/* ---- Interface GUIDs, in Windows' field order (Data1, Data2, Data3,
   Data4[8]); each initialises a GUID. ------------------------------------- */

#define DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_INIT                                                \
  {                                                                                           \
    0x1B36D8FDu, 0x5099u, 0x42BAu, { 0x94u, 0xFCu, 0xD2u, 0x72u, 0xCFu, 0xEDu, 0x78u, 0xECu } \
  }
#define DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_MPSOC_INIT                                          \
  {                                                                                           \
    0xC0DCACBBu, 0xD582u, 0x404Au, { 0xACu, 0xF2u, 0x7Fu, 0x76u, 0x4Cu, 0x9Eu, 0x8Du, 0xF8u } \
  }
#define DEVPIPE_TRACE_GUID_INIT                                                               \
  {                                                                                           \
    0xE353C5D9u, 0x953Au, 0x41BBu, { 0x85u, 0xFFu, 0x1Au, 0x8Fu, 0xEBu, 0x09u, 0x54u, 0x24u } \
  }

#define DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_TEXT "{1B36D8FD-5099-42BA-94FC-D272CFED78EC}"
#define DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_MPSOC_TEXT "{C0DCACBB-D582-404A-ACF2-7F764C9E8DF8}"
#define DEVPIPE_TRACE_GUID_TEXT "{E353C5D9-953A-41BB-85FF-1A8FEB095424}"

/* ---- File versions ------------------------------------------------------ */

#define DEVPIPE_FILE_VERSION "2.3.0.0"       /* devpipe_driver, devpipe_api */
#define DEVPIPE_MPSOC_FILE_VERSION "1.1.0.0" /* devpipe_driver_mpsoc, devpipe_api_mpsoc */

#ifdef __cplusplus
}
#endif

#endif /* DEVPIPE_IOCTL_H */
