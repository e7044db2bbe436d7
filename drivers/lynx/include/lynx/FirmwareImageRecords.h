#pragma once

// The records of a controller firmware image: a header word, then records
// of (length in words, load address, data), ended by a record of length 0
// whose address is the entry point. The rest after the end record is not
// examined.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The controller runs its firmware from 512 KiB of RAM: no boot image is
// larger, twice that is refused as not an image at all. The writer of the
// images (tq_lynx_fwimage) refuses a larger one as well.
constexpr std::size_t kMaxFirmwareImageBytes = 1024 * 1024;

struct FirmwareImageRecord
{
    std::uint32_t loadAddress = 0;
    std::size_t offset = 0;  // of the data within the image
    std::size_t bytes = 0;
};

struct FirmwareImageRecords
{
    std::vector<FirmwareImageRecord> records;
    std::uint32_t entryAddress = 0;
};

// Nothing when a record head or its data runs past the end of the image,
// the end record is missing or comes before any data.
std::optional<FirmwareImageRecords> WalkFirmwareImage(const std::uint8_t* image, std::size_t length);
