#pragma once

// The frame of every export that works on one camera: the exception
// boundary, the handle check, then the body on the camera behind the handle,
// run on a library thread (the frame exports: on the caller's thread).

#include <cstdint>
#include <span>
#include <utility>

#include "camera/tq720_camera.h"
#include "export_boundary.h"
#include "library_state.h"

namespace tessera {

// The handle check, then `body` on the camera behind the handle.
template <typename Body>
auto checked_camera(tq720_handle* handle, tq720_error_details_t* error, Body& body) {
  return [handle, error, &body] {
    if (!check_handle(handle, error)) return false;
    return body(static_cast<tq720&>(*handle->camera));
  };
}

template <typename Body, typename OnException>
bool on_camera(tq720_handle* handle, tq720_error_details_t* error, Body&& body, OnException&& on_exception) {
  return exported_on_library_thread(checked_camera(handle, error, body), std::forward<OnException>(on_exception));
}

template <typename Body>
bool with_camera(tq720_handle* handle, tq720_error_details_t* error, Body&& body) {
  return on_camera(handle, error, std::forward<Body>(body), runtime_exception(error));
}

// For the frame exports, called once a frame: they wait for what the reading
// thread delivers and stay on the caller's thread, so a frame pays no
// hand-over (an OpenNI2 call inside is still handed over on its own).
template <typename Body>
bool with_camera_in_place(tq720_handle* handle, tq720_error_details_t* error, Body&& body) {
  return exported(checked_camera(handle, error, body), runtime_exception(error));
}

// For the exports that work on one configuration of the camera: an
// exception is logged with the uid of the call.
template <typename Body>
bool with_camera_for_uid(tq720_handle* handle, std::uint32_t uid, tq720_error_details_t* error, Body&& body) {
  return on_camera(handle, error, std::forward<Body>(body), configuration_exception(error, uid));
}

inline bool null_argument(tq720_error_details_t* error) {
  set_error(error, -3, null_pointer_text);
  return false;
}

// Caller bytes as a span; null bytes pass only with a size of 0.
inline bool caller_bytes(const std::uint8_t* data, std::uint64_t size, std::span<const std::uint8_t>& bytes) {
  if (data == nullptr && size != 0) return false;
  bytes = data == nullptr ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(data, size);
  return true;
}

}  // namespace tessera
