#pragma once

#include <cstdint>

#include "tq/win32/guid.h"

// The host's minimal test driver: its I/O control codes and the board it
// binds (a class of its own, started by the tests).
namespace host_test {

inline constexpr std::uint16_t test_product_id = 0xFFFE;
inline constexpr tq::win32::GUID test_guid = {0x5E57D00D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// Completes at once: input u32 status, u32 information, then the bytes the
// output gets.
inline constexpr std::uint32_t code_echo = 0x80002000;
// Pends with a cancel routine.
inline constexpr std::uint32_t code_pend = 0x80002004;
// Completes the oldest pended request with success (unless its cancel has begun).
inline constexpr std::uint32_t code_complete_one = 0x80002008;
// Completes with success from a work item that a timer queues: one at a time.
inline constexpr std::uint32_t code_complete_later = 0x8000200C;

}  // namespace host_test
