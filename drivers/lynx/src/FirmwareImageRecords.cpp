#include "lynx/FirmwareImageRecords.h"

namespace {

constexpr std::uint64_t kHeaderBytes = 4;
constexpr std::uint64_t kRecordHeadBytes = 8;

std::uint32_t Le32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

// Offsets and lengths are 64-bit: four times a length word may not fit 32.
std::optional<FirmwareImageRecords> WalkFirmwareImage(const std::uint8_t* image, std::size_t length)
{
    if (image == nullptr) return std::nullopt;
    FirmwareImageRecords walked;
    const std::uint64_t end = length;
    for (std::uint64_t offset = kHeaderBytes; offset + kRecordHeadBytes <= end;) {
        const std::uint64_t bytes = std::uint64_t{Le32(image + offset)} * 4;
        const std::uint32_t address = Le32(image + offset + 4);
        offset += kRecordHeadBytes;
        if (bytes == 0) {
            // An image that loads nothing would start the board on no code.
            if (walked.records.empty()) return std::nullopt;
            walked.entryAddress = address;
            return walked;
        }
        if (bytes > end - offset) return std::nullopt;
        walked.records.push_back({address, static_cast<std::size_t>(offset), static_cast<std::size_t>(bytes)});
        offset += bytes;
    }
    return std::nullopt;
}
