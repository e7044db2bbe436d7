#pragma once

#include "exposure/exposure_spec.h"

#include <tq/win32/profile.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace exposure {

// A register value spread over up to four 8-bit registers; bytes[n] receives
// the code shifted right by 8n. Configured by one full "<name>_addr" key in
// bytes[0], or by one byte-wise key per slot.
struct ByteRegister {
    std::array<RegisterField, 4> bytes{};
};

// The byte-wise key endings of a register, for bytes 0, 1, ...
using ByteKeys = std::span<const char* const>;
inline constexpr const char* kLowHighKeys[] = {"_addr_l", "_addr_h"};
inline constexpr const char* kFourByteKeys[] = {"_addr_l", "_addr_h", "_addr_hh", "_addr_hhh"};

// True when the path names a profile file that can be read: a regular file
// of at most `tq::win32::max_settings_file_bytes` (a larger one is refused
// from its size, unread). The users refuse any other path as not a valid
// file before a specification is made from it.
bool IsReadableProfile(const char* path);

// One section of a profile file (Windows private-profile format),
// read and parsed once. A missing, unreadable or folder path counts as no
// file: every read then keeps what the caller holds.
class ProfileSection {
public:
    ProfileSection(const char* path, std::string_view section);

    // The key's value, cut at 4095 characters; empty when missing.
    std::string Value(std::string_view key) const;

    // Typed parameters: keep `value` when the key is missing or empty.
    void ReadInt(std::string_view key, std::int32_t& value) const;
    void ReadDouble(std::string_view key, double& value) const;
    void ReadFlag(std::string_view key, bool& value) const;

    // "address[,lsb[,length]]"; false (field unchanged) when the key has no value.
    bool ReadRegisterField(std::string_view key, RegisterField& field) const;

    // The full key "<name>_addr" into bytes[0]; only when it gives nothing,
    // the byte-wise keys "<name><ending n>" into bytes[n].
    void ReadRegister(std::string_view name, ByteKeys endings, ByteRegister& reg) const;
    // Byte-wise keys only.
    void ReadRegisterBytes(std::string_view name, ByteKeys endings, ByteRegister& reg) const;

private:
    tq::win32::ProfileFile file_;
    std::string section_;
};

}  // namespace exposure
