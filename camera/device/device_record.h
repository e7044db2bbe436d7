#pragma once

// tq720_device_t records in C heap memory: the enumerator's own and the
// copies handed to the caller, who frees them with tq720_release_device.

#include <cstdint>
#include <string_view>

#include "tq720.h"

namespace tessera {

// Raise std::bad_alloc when the C heap is exhausted (nothing leaks).
tq720_device_t* make_device_record(std::uint32_t vid, std::uint32_t pid, std::uint32_t prv,
                                   std::string_view serial_number, std::string_view control_path,
                                   std::string_view stream_path);
tq720_device_t* clone_device(const tq720_device_t& source);

// Frees the three texts and the record; null is ignored.
void release_device_record(tq720_device_t* record) noexcept;

}  // namespace tessera
