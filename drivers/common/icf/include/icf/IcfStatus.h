#pragma once

#include <cstdint>

// Status numbers of the icf analyzer and of the def dump file operations, in
// OpenNI2's status numbering.
using IcfStatus = std::uint32_t;

namespace icf_status {

inline constexpr IcfStatus kOk = 0;
inline constexpr IcfStatus kFailed = 0x10001;
inline constexpr IcfStatus kNoInput = 0x10004;
inline constexpr IcfStatus kNoOutput = 0x10005;
inline constexpr IcfStatus kResultTooLarge = 0x10007;
inline constexpr IcfStatus kTextTooLong = 0x10008;
// The analyzer is not initialised, or holds no record of that name.
inline constexpr IcfStatus kNotFound = 0x1000A;
// A bad argument, or a bad tag value in an icf header.
inline constexpr IcfStatus kBadArgument = 0x10015;
inline constexpr IcfStatus kAllocationFailed = 0x20001;
inline constexpr IcfStatus kFileNotFound = 0x20004;
inline constexpr IcfStatus kFileNotCreated = 0x20007;
inline constexpr IcfStatus kFileNotClosed = 0x20008;
inline constexpr IcfStatus kFileWriteFailed = 0x2000A;
inline constexpr IcfStatus kNoFileOpen = 0x20038;

}  // namespace icf_status
