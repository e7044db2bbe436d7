#pragma once

// How the library calls the capture drivers' register commands. The records
// and ids are the drivers' vocabulary (REGISTER_READ, REGISTER_WRITE,
// RegisterReadParam, RegisterWriteParam); what stays here is the library's
// own choice as a caller.

#include <cstdint>

#include "vocabulary/capture_vocabulary.h"

namespace tessera {

// The host always names the bridge as 0x1E on channel 0; the target is
// chosen by the address.
inline constexpr std::uint32_t command_slave_address = 0x1E;
inline constexpr std::uint32_t register_read_timeout_ms = 1000;

}  // namespace tessera
