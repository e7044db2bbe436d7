#ifndef TQ720_H
#define TQ720_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* The library's exports; everything else in it stays hidden. */
#if defined(__GNUC__)
#define TQ720_API __attribute__((visibility("default")))
#else
#define TQ720_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error record of every exported function (the caller may pass none). The
   message is constant text owned by the library; the caller never frees it. */
typedef struct tq720_error_details_t {
  int32_t code;
  const char* message;
} tq720_error_details_t;

/* Lens intrinsics of one mode: focal lengths and centre in pixels of the
   mode's region, then the distortion coefficients k1 to k5. */
typedef struct tq720_intrinsics_t {
  float fx;
  float fy;
  float cx;
  float cy;
  float k1;
  float k2;
  float k3;
  float k4;
  float k5;
} tq720_intrinsics_t;

/* One configuration (streaming mode) of a device, owned by the library. The
   intrinsics pointer is never null. The record, its intrinsics and its name
   keep their addresses until tq720_destroy of the camera that handed them
   out; a calibration import (tq720_set_raw_calibration_data) updates them in
   place, so do not read them on another thread while an import runs. */
typedef struct tq720_configuration_info_t {
  bool is_calibrated;
  uint32_t uid;
  uint32_t width;
  uint32_t height;
  float frame_rate;
  float unambiguous_range;
  tq720_intrinsics_t* intrinsics;
  const char* name;
} tq720_configuration_info_t;

/* Error codes of tq720_error_details_t. */
typedef enum tq720_error_codes {
  TQ720_SUCCESS = 0,
  TQ720_ERROR_GENERAL = -1,          /* also a failure caught as an exception */
  TQ720_ERROR_INVALID_HANDLE = -2,   /* also a register action that failed */
  TQ720_ERROR_NULL_ARGUMENT = -3,    /* also data that cannot be parsed */
  TQ720_ERROR_TIMEOUT = -4,          /* also unsupported by the mode, missing action callable, checksum */
  TQ720_ERROR_OVERHEATED = -5,       /* latched while streaming */
  TQ720_ERROR_FRAME_RATE_REFUSED = -6, /* also any value a setter refuses: an exposure, a region of interest */
  TQ720_ERROR_HARDWARE = -7,         /* register or SPI access failed; latched while streaming */
  TQ720_ERROR_FRAME_RATE_OVERRUN = -8 /* latched while streaming */
} tq720_error_codes;

/* One enumerated device. The texts belong to the record; records handed to
   the caller are copies, released with tq720_release_device. */
typedef struct tq720_device_t {
  uint32_t vid;
  uint32_t pid;
  uint32_t revision;
  uint32_t prv;
  char* serial_number;
  char* control_path;
  char* stream_path;
} tq720_device_t;

typedef struct tq720_version_t {
  uint32_t major;
  uint32_t minor;
  uint32_t patch;
  const char* build;
} tq720_version_t;

/* The handle of a created camera; its contents are the library's. */
typedef struct tq720_handle tq720_handle;

/* Device arrival or removal, and a camera's disconnection notice. The
   device record of tq720_initialize's callbacks is the application's copy
   (release it with tq720_release_device); the one given to a camera's
   disconnection callback is valid only during the call. Modules already
   connected at start are reported on the thread calling tq720_initialize,
   before it returns (see there); later arrivals and removals on a thread of
   the library's own while OpenNI2's callback thread waits, with no library
   lock held. A camera's disconnection
   callback runs under the library's instantiation lock: it must not create
   or destroy cameras. */
typedef void (*tq720_device_event_callback)(const tq720_device_t* device, void* user_data);

/* Where to look for a module's EEPROM records: the slaves to search (the
   list is copied) and the record addresses (0xFFFFFFFF: not specified). */
typedef struct tq720_device_property_t {
  const uint8_t* eeprom_slave_addresses;
  uint32_t count;
  uint32_t production_data_address;
  uint32_t calibration_data_address;
} tq720_device_property_t;

/* A plane of output values and its element count. */
typedef struct tq720_plane_t {
  const void* data;
  uint64_t count;
} tq720_plane_t;

/* The last frame, owned by the camera. The record, its raw_data and the
   planes of outputs stay valid until the next tq720_get_last_frame on that
   handle. */
typedef struct tq720_frame_t {
  uint32_t frame_id;
  uint64_t timestamp; /* microseconds */
  const tq720_configuration_info_t* configuration;
  const void* raw_data;
  uint64_t raw_size;
  tq720_plane_t outputs[7]; /* the processor's planes; outputs[1] is the 16-bit depth */
  float laser_temperature;
  int32_t exposure;
  uint8_t temperature_warning;
  float sensor_temperature;
  uint32_t exttemp_codes;
  uint32_t exttemp_values;
} tq720_frame_t;

/* Meta data and processor values of the last frame, owned by the camera;
   the record and its planes stay valid until the next tq720_get_last_frame
   on that handle. */
typedef struct tq720_extra_data_t {
  uint32_t uid;
  uint32_t native_width;
  uint32_t native_height;
  int32_t tap_offset;
  tq720_plane_t processor_info[6];
} tq720_extra_data_t;

/* Property ids of tq720_get_property and tq720_set_property. A value of 1
   means on, any other value off. 9 and 106 act on the whole library. */
typedef uint32_t tq720_property_t;
enum {
  TQ720_PROPERTY_PROCESSING = 1,
  TQ720_PROPERTY_FILTERING = 2,
  TQ720_PROPERTY_PROCESSING_AND_FILTERING = 3, /* write-only: sets 1 and 2 */
  TQ720_PROPERTY_CALIBRATED_ONLY = 4,
  TQ720_PROPERTY_RADIAL_DEPTH = 5,
  TQ720_PROPERTY_STORED_6 = 6,
  TQ720_PROPERTY_X_AND_Y = 7,
  TQ720_PROPERTY_DEPTH_PROCESSING = 8,
  TQ720_PROPERTY_LOG_LEVEL = 9,
  TQ720_PROPERTY_META_COMPLETEMENT = 10,
  TQ720_PROPERTY_FISHEYE = 11,
  TQ720_PROPERTY_CONFIDENCE_REMAPPING = 12,
  TQ720_PROPERTY_AUTO_EXPOSURE_FIRST = 13,
  TQ720_PROPERTY_INT16_DEPTH = 14,
  TQ720_PROPERTY_FLOAT_DEPTH = 15,
  TQ720_PROPERTY_CONFIDENCE_FILTERING = 16,
  TQ720_PROPERTY_TEST_DATA_PLAYBACK = 100,
  TQ720_PROPERTY_RAW_DATA_WRITING = 101,
  TQ720_PROPERTY_BUFFERED_RAW_WRITING = 102,
  TQ720_PROPERTY_UPDATE_UID = 103,
  TQ720_PROPERTY_CONFIRM_UID = 104,
  TQ720_PROPERTY_LOG_OUTPUT = 106,
  TQ720_PROPERTY_RAW_PARTS_NOT_WRITTEN = 107 /* read-only: parts of the current or last recording not written */
};

/* Library lifecycle. Initialise and shutdown are serialised against each
   other; calling any other export while a shutdown runs is the caller's
   error. tq720_shutdown destroys every camera still alive.
   A device callback fired while an initialise export is still running
   (for the modules already connected at start) must not call
   tq720_initialize, tq720_initialize_with_device_property or
   tq720_shutdown: initialise holds the lock that serialises them until its
   first start is done, so the call would deadlock. Such a callback may call
   any other export; the library counts as initialised by then. */
TQ720_API bool tq720_initialize(tq720_device_event_callback connected, tq720_device_event_callback disconnected,
                                void* user_data, const char* data_bundle_path, tq720_error_details_t* error);
TQ720_API bool tq720_initialize_with_device_property(tq720_device_event_callback connected,
                                                     tq720_device_event_callback disconnected, void* user_data,
                                                     const char* data_bundle_path,
                                                     tq720_device_property_t device_property, int32_t device_index,
                                                     tq720_error_details_t* error);
TQ720_API bool tq720_shutdown(tq720_error_details_t* error);
TQ720_API tq720_version_t tq720_get_version(void);

/* Devices and caller-owned memory. tq720_get_device_list hands out copies:
   release each record with tq720_release_device, then the array with
   tq720_release_device_list (which frees the array only). With no module
   the count is 0 and the list is left as it was. */
TQ720_API bool tq720_get_device_list(tq720_device_t*** list, size_t* count, tq720_error_details_t* error);
TQ720_API void tq720_release_device(tq720_device_t* device);
TQ720_API void tq720_release_device_list(tq720_device_t** list);
TQ720_API bool tq720_release_pointer(void* pointer);

/* Cameras. */
TQ720_API bool tq720_create(tq720_handle** handle, const tq720_device_t* device,
                            tq720_device_event_callback disconnected, void* user_data, tq720_error_details_t* error);
TQ720_API bool tq720_create_with_data_bundle(tq720_handle** handle, const tq720_device_t* device,
                                             tq720_device_event_callback disconnected, void* user_data,
                                             const char* data_bundle_path, tq720_error_details_t* error);
TQ720_API bool tq720_destroy(tq720_handle* handle, tq720_error_details_t* error);

/* Camera operations. Memory they hand out belongs to the caller, who frees
   it with tq720_release_pointer: the arrays of tq720_get_configuration_list
   (the records in them stay the library's), the copies of
   tq720_get_raw_production_data, tq720_get_raw_calibration_data and
   tq720_get_raw_user_data, the text of tq720_get_serial_number and the copy
   of a mode's exposure list from tq720_get_exposure_time_list. The error
   text of a failed tq720_set_raw_user_data stays valid until the next
   user-data import on that camera. Destroying a handle while another thread
   calls an operation on it is the caller's error. */
TQ720_API bool tq720_get_configuration_list(tq720_handle* handle, tq720_configuration_info_t*** list,
                                            uint64_t* count, tq720_error_details_t* error);
TQ720_API bool tq720_get_current_configuration(tq720_handle* handle, const tq720_configuration_info_t** configuration,
                                               tq720_error_details_t* error);
TQ720_API bool tq720_get_dscp_processor_parameters_output(tq720_handle* handle, uint8_t* state,
                                                          tq720_error_details_t* error);
TQ720_API bool tq720_get_exposure_time_list(tq720_handle* handle, uint32_t uid, uint32_t** list, uint64_t* count,
                                            tq720_error_details_t* error);
TQ720_API bool tq720_get_extra_data(tq720_handle* handle, const tq720_extra_data_t** extra_data,
                                    tq720_error_details_t* error);
TQ720_API bool tq720_get_frame_rate_range(tq720_handle* handle, uint32_t uid, float* minimum, float* maximum,
                                          tq720_error_details_t* error);
/* Waits at most timeout_ms for the newest frame of the configured mode. A
   time-out of -1 waits without limit and holds the camera meanwhile: other
   operations on that handle wait until a frame comes, the stream stops or
   fails, or another operation ends the call, which then answers -4: while
   the camera stands by, a waking one at once; otherwise any, once no frame
   came for the stream's part time-out (10 s, 30 s in "slave" modes). */
TQ720_API bool tq720_get_last_frame(tq720_handle* handle, const tq720_frame_t** frame, int32_t timeout_ms,
                                    tq720_error_details_t* error);
TQ720_API bool tq720_get_property(tq720_handle* handle, tq720_property_t property, uint32_t* value,
                                  tq720_error_details_t* error);
TQ720_API bool tq720_get_prv_number(tq720_handle* handle, uint32_t* prv, tq720_error_details_t* error);
TQ720_API bool tq720_get_prv_number64(tq720_handle* handle, uint64_t* prv, tq720_error_details_t* error);
TQ720_API bool tq720_get_raw_calibration_data(tq720_handle* handle, void** data, uint64_t* size,
                                              tq720_error_details_t* error);
TQ720_API bool tq720_get_raw_production_data(tq720_handle* handle, void** data, uint64_t* size,
                                             tq720_error_details_t* error);
TQ720_API bool tq720_get_raw_user_data(tq720_handle* handle, void** data, uint64_t* size,
                                       tq720_error_details_t* error);
TQ720_API bool tq720_get_sensor_register(tq720_handle* handle, uint32_t address, uint8_t msb, uint8_t lsb,
                                         uint32_t* value, tq720_error_details_t* error);
TQ720_API bool tq720_get_serial_number(tq720_handle* handle, char** serial_number, tq720_error_details_t* error);
TQ720_API bool tq720_get_software_id(tq720_handle* handle, uint32_t* software_id, tq720_error_details_t* error);
TQ720_API bool tq720_get_spi_register(tq720_handle* handle, uint32_t address, uint8_t address_length,
                                      uint32_t* value, uint8_t data_length, tq720_error_details_t* error);
TQ720_API bool tq720_get_trigger_delay_range(tq720_handle* handle, uint32_t uid, uint32_t* minimum,
                                             uint32_t* maximum, tq720_error_details_t* error);
TQ720_API bool tq720_get_trigger_factor_range(tq720_handle* handle, uint32_t uid, uint32_t* minimum,
                                              uint32_t* maximum, tq720_error_details_t* error);
TQ720_API bool tq720_get_uid_for_mode(tq720_handle* handle, uint32_t mode, uint32_t frame_rate, uint32_t* uid,
                                      tq720_error_details_t* error);
TQ720_API bool tq720_move_configuration_uid(tq720_handle* handle, uint32_t uid, tq720_error_details_t* error);
TQ720_API bool tq720_reset_device(tq720_handle* handle, tq720_error_details_t* error);
TQ720_API bool tq720_set_auto_exposure(tq720_handle* handle, uint32_t uid, int32_t state,
                                       tq720_error_details_t* error);
TQ720_API bool tq720_set_auto_exposure_roi(tq720_handle* handle, uint32_t uid, uint32_t x, uint32_t y, uint32_t width,
                                           uint32_t height, tq720_error_details_t* error);
TQ720_API bool tq720_set_configuration_uid(tq720_handle* handle, uint32_t uid, tq720_error_details_t* error);
TQ720_API bool tq720_set_dscp_processor_parameters_output(tq720_handle* handle, uint8_t state,
                                                          tq720_error_details_t* error);
TQ720_API bool tq720_set_exposure_time(tq720_handle* handle, uint32_t exposure, tq720_error_details_t* error);
TQ720_API bool tq720_set_frame_rate(tq720_handle* handle, float frames_per_second, tq720_error_details_t* error);
TQ720_API bool tq720_set_performance_monitoring_property(tq720_handle* handle, uint32_t flags, uint32_t delay,
                                                         tq720_error_details_t* error);
TQ720_API bool tq720_set_property(tq720_handle* handle, tq720_property_t property, uint32_t value,
                                  tq720_error_details_t* error);
TQ720_API bool tq720_set_filtering(tq720_handle* handle, int32_t state, tq720_error_details_t* error);
TQ720_API bool tq720_set_x_and_y_property_state(tq720_handle* handle, int32_t state, tq720_error_details_t* error);
TQ720_API bool tq720_set_int16_depth_calculation(tq720_handle* handle, int32_t state, tq720_error_details_t* error);
TQ720_API bool tq720_set_float_depth_calculation(tq720_handle* handle, int32_t state, tq720_error_details_t* error);
TQ720_API bool tq720_set_confidence_filtering(tq720_handle* handle, int32_t state, tq720_error_details_t* error);
TQ720_API bool tq720_set_update_uid_property_state(tq720_handle* handle, int32_t state, tq720_error_details_t* error);
TQ720_API bool tq720_set_raw_calibration_data(tq720_handle* handle, const uint8_t* data, uint64_t size,
                                              tq720_error_details_t* error);
TQ720_API bool tq720_set_raw_user_data(tq720_handle* handle, const uint8_t* data, uint64_t size,
                                       tq720_error_details_t* error);
TQ720_API bool tq720_set_sensor_register(tq720_handle* handle, uint32_t address, uint8_t msb, uint8_t lsb,
                                         uint32_t value, tq720_error_details_t* error);
TQ720_API bool tq720_set_spi_register(tq720_handle* handle, uint32_t address, uint8_t address_length,
                                      uint32_t value, uint8_t data_length, tq720_error_details_t* error);
TQ720_API bool tq720_start(tq720_handle* handle, tq720_error_details_t* error);
TQ720_API bool tq720_stop(tq720_handle* handle, tq720_error_details_t* error);
TQ720_API bool tq720_update_default_exposure_time(tq720_handle* handle, uint32_t uid, uint32_t exposure,
                                                  tq720_error_details_t* error);
TQ720_API bool tq720_update_default_frame_rate(tq720_handle* handle, uint32_t uid, float frames_per_second,
                                               tq720_error_details_t* error);
TQ720_API bool tq720_update_default_trigger_delay(tq720_handle* handle, uint32_t uid, float delay,
                                                  tq720_error_details_t* error);
TQ720_API bool tq720_update_default_trigger_factor(tq720_handle* handle, uint32_t uid, uint32_t factor_a,
                                                   uint32_t factor_b, tq720_error_details_t* error);
TQ720_API bool tq720_update_default_trigger_mode(tq720_handle* handle, uint32_t uid, uint32_t trigger_mode,
                                                 tq720_error_details_t* error);

/* Not supported on these modules: always false with -1 "not supported". */
TQ720_API bool tq720_read_i2c(tq720_handle* handle, uint8_t slave, uint32_t address, uint8_t* data, uint64_t length,
                              tq720_error_details_t* error);
TQ720_API bool tq720_write_i2c(tq720_handle* handle, uint8_t slave, uint32_t address, uint8_t* data,
                               uint64_t length, tq720_error_details_t* error);
TQ720_API bool tq720_set_backend_gpio(tq720_handle* handle, uint32_t value, tq720_error_details_t* error);

#ifdef __cplusplus
}
#endif

#endif /* TQ720_H */
