#ifndef DEVPIPE_API_H
#define DEVPIPE_API_H

/* The USB client library of the VKR boards (libdevpipe_api.so, and
   libdevpipe_api_mpsoc.so for the MPSoC board): open a board by its index,
   post frame buffers the caller owns, capture with a callback per finished
   frame, and pass register, console, reset and ping traffic to the board.
   Every function that returns a code returns a Win32 error code (0 = success).
   The frame layout is that of devpipe/devpipe_frame.h. Plain C. */

#include <stdint.h>

#include "devpipe/devpipe_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DEVPIPE_BUFFER_MARKER 0x55C0FFEEu /* first u32 of a posted frame buffer */
#define DEVPIPE_MAX_DEVICES 127u

/* Log level mask bits (devpipe_set_log_mask). */
#define DEVPIPE_LOG_ERROR 1u
#define DEVPIPE_LOG_INFO 2u
#define DEVPIPE_LOG_DEBUG 4u

/* Result codes the library produces itself; other codes come from the
   system and are passed through. */
#define DEVPIPE_SUCCESS 0u
#define DEVPIPE_ERROR_NOT_ENOUGH_MEMORY 8u
#define DEVPIPE_ERROR_INVALID_DATA 13u /* frame header, footer or frame number */
#define DEVPIPE_ERROR_NOT_READY 21u    /* no completed frame */
#define DEVPIPE_ERROR_BAD_LENGTH 24u   /* received size unlike the frame's */
#define DEVPIPE_ERROR_INVALID_PARAMETER 87u
#define DEVPIPE_ERROR_BUSY 170u                /* capture already running */
#define DEVPIPE_ERROR_OPERATION_ABORTED 995u   /* end of capture */
#define DEVPIPE_ERROR_IO_DEVICE 1117u          /* internal failure */
#define DEVPIPE_ERROR_DEVICE_NOT_CONNECTED 1167u
#define DEVPIPE_ERROR_CANCELLED 1223u /* video-size probe cancelled */
#define DEVPIPE_ERROR_TIMEOUT 1460u
#define DEVPIPE_ERROR_DEVICE_IN_USE 2404u
#define DEVPIPE_ERROR_DEVICE_NOT_AVAILABLE 4319u /* entry not open */

/* The callbacks run on the library's own threads. A callback pointer that is
   not null must point at code: anything else is refused with 87 ("invalid
   callback function address" in the log). A fault inside a callback ends the
   process: a Linux process cannot safely go on after a fault in its own
   code, so the library does not try. */
/* Called once at close with every frame buffer the library still holds. */
typedef void (*devpipe_release_callback)(void** buffers, uint64_t count, void* user);
/* Called on the entry's callback thread once per transfer result: 0 means a
   frame can be fetched with mdevpipe_get_frame_data. */
typedef void (*devpipe_frame_callback)(uint32_t result, void* user);

extern const uint8_t DEVPIPE_FALSE[8];

uint32_t mdevpipe_open(uint32_t index, uint64_t frame_size, devpipe_release_callback release_cb, void* user,
                       uint32_t transfer_length, uint32_t num_pending_reads, int32_t mode, uint8_t no_check);
void mdevpipe_close(uint32_t index);
uint32_t mdevpipe_start_capture(uint32_t index, devpipe_frame_callback frame_cb, void* user);
uint32_t mdevpipe_stop_capture(uint32_t index);
uint32_t mdevpipe_put_frame_buffer(uint32_t index, void* buffer);
uint32_t mdevpipe_get_frame_data(uint32_t index, void** buffer, uint64_t* pixel_count);
uint64_t mdevpipe_get_frame_buffer_size(uint32_t index);
uint32_t mdevpipe_get_firm_version(uint32_t index, uint32_t* version);
uint32_t mdevpipe_fx3_put_chars(uint32_t index, const char* text, uint32_t length);
uint32_t mdevpipe_fx3_get_chars(uint32_t index, char* text);
uint32_t mdevpipe_i2c_write(uint32_t index, uint32_t device_address, uint32_t register_address, const uint8_t* data,
                            uint32_t length);
uint32_t mdevpipe_i2c_read(uint32_t index, uint32_t device_address, uint32_t register_address, uint8_t* data,
                           uint32_t length, uint32_t timeout_ms);
uint32_t mdevpipe_board_reset(uint32_t index, uint32_t value);
uint32_t mdevpipe_board_ping(uint32_t index, uint32_t reply[2]);
uint32_t mdevpipe_get_video_property(uint32_t index, int32_t size[2], uint32_t timeout_ms);
void mdevpipe_cancel_get_video_property(uint32_t index);
uint32_t mdevpipe_get_device_path(uint32_t index, char* path, int32_t size);

/* The same operations on the entry the ini key SingleDeviceInstance names. */
uint32_t devpipe_open(uint64_t frame_size, devpipe_release_callback release_cb, void* user, uint32_t transfer_length,
                      uint32_t num_pending_reads, int32_t mode, uint8_t no_check);
void devpipe_close(void);
uint32_t devpipe_start_capture(devpipe_frame_callback frame_cb, void* user);
uint32_t devpipe_stop_capture(void);
uint32_t devpipe_put_frame_buffer(void* buffer);
uint32_t devpipe_get_frame_data(void** buffer, uint64_t* pixel_count);
uint64_t devpipe_get_frame_buffer_size(void);
uint32_t devpipe_get_firm_version(uint32_t* version);
uint32_t devpipe_fx3_put_chars(const char* text, uint32_t length);
uint32_t devpipe_fx3_get_chars(char* text);
uint32_t devpipe_i2c_write(uint32_t device_address, uint32_t register_address, const uint8_t* data, uint32_t length);
uint32_t devpipe_i2c_read(uint32_t device_address, uint32_t register_address, uint8_t* data, uint32_t length,
                          uint32_t timeout_ms);
uint32_t devpipe_board_reset(uint32_t value);
uint32_t devpipe_board_ping(uint32_t reply[2]);
uint32_t devpipe_get_video_property(int32_t size[2], uint32_t timeout_ms);
void devpipe_cancel_get_video_property(void);

/* Exports without an indexed twin. */
uint32_t devpipe_get_version(const char** api_version, const char** driver_version);
void devpipe_log_msg(const char* text);
void devpipe_set_log_mask(uint32_t mask);
uint32_t devpipe_get_device_count(int32_t* count);

/* Names the instance this process uses in place of the ini's
   SingleDeviceInstance (its log output/log<n>.txt, the entry of the
   single-device functions), for a program that must not or cannot write the
   ini: the ini stays as it is. It takes effect when the library attaches,
   so it is called before that: by a loader between the load and the attach,
   or by a program that links the library before any other call (also after
   a refused first call, which the next call then attaches again). 87 for a
   number above 126; DEVPIPE_ERROR_BUSY when the library is attached already,
   whose instance stays. */
uint32_t devpipe_set_single_device_instance(uint32_t instance);

#ifdef __cplusplus
}
#endif

#endif /* DEVPIPE_API_H */
