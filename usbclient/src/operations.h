#pragma once

#include <cstdint>
#include <string>

#include "device_table.h"
#include "devpipe/devpipe_ioctl.h"

// The operations behind the exports. Each returns a Win32 code; failures
// inside are raised as devpipe_common::win32_error and turned into the
// result (and its log line) by the operation.
namespace devpipe_local {

// Entry management and the I/O control client.
std::uint32_t open(std::uint32_t index, std::uint64_t frame_size, devpipe_release_callback release_cb, void* user,
                   std::uint32_t transfer_length, std::uint32_t num_pending_reads, std::int32_t mode, bool no_check);
void close_function(std::uint32_t index);
// Closes the entry when its lost flag is set.
void close_lost_entry(device_entry& entry);
// Sends one I/O control code; the result of an overlapped request given
// with `overlapped`, else of one with its own event. Raises on failure, and
// with 995 (nothing sent) when `gate` holds a cancel.
void device_io_control(device_entry& entry, const char* function, std::uint32_t code, void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size, tq::win32::OVERLAPPED* overlapped = nullptr,
                       submission_gate* gate = nullptr);
void check_lost_device(device_entry& entry, std::uint32_t code);
bool is_bad_pointer(const void* pointer, std::size_t size);
// True when `address` lies in memory the process may run: what a callback
// pointer must point at.
bool is_executable(const void* address);
// Copies `size` bytes to `destination` when the caller may write there; false,
// with nothing written, when it may not.
bool write_if_writable(void* destination, const void* source, std::size_t size);
// The path of the index-th present interface of the build's GUID; 1167 when
// there is none.
std::uint32_t device_path(std::uint32_t index, std::string& path);
std::uint32_t device_count(std::int32_t& count);

// Pass-through operations.
std::uint32_t get_firm_version(std::uint32_t index, std::uint32_t* version);
std::uint32_t fx3_put_chars(std::uint32_t index, const char* text, std::uint32_t length);
std::uint32_t fx3_get_chars(std::uint32_t index, char* text);
std::uint32_t i2c_write(std::uint32_t index, std::uint32_t device_address, std::uint32_t register_address,
                        const std::uint8_t* data, std::uint32_t length);
std::uint32_t i2c_read(std::uint32_t index, std::uint32_t device_address, std::uint32_t register_address,
                       std::uint8_t* data, std::uint32_t length, std::uint32_t timeout_ms);
std::uint32_t board_reset(std::uint32_t index, std::uint32_t value);
std::uint32_t board_ping(std::uint32_t index, std::uint32_t* reply);

// Capture, frame lists and the callback thread.
std::uint32_t start_capture(std::uint32_t index, devpipe_frame_callback frame_cb, void* user);
std::uint32_t stop_capture(std::uint32_t index);
// With the entry's callback mutex and exclusive open guard held.
std::uint32_t stop_capture_function(device_entry& entry);
std::uint32_t put_frame_buffer(std::uint32_t index, void* buffer);
std::uint32_t get_frame_data(std::uint32_t index, void** buffer, std::uint64_t* pixel_count);
std::uint64_t get_frame_buffer_size(std::uint32_t index);
void discard_frame_buffers(device_entry& entry);
void callback_thread(device_entry& entry);

// The video-size probe.
std::uint32_t get_video_property(std::uint32_t index, std::int32_t* size, std::uint32_t timeout_ms);
void cancel_get_video_property(std::uint32_t index);

// File versions of the library and of the build's driver.
std::uint32_t get_version(const char** api_version, const char** driver_version);

}  // namespace devpipe_local
