/*
 * Keeps up to four byte images of DVI registers, edits them in memory and copies them to the
 * board. The channel selection lives in the board object and is asked for anew by each read and
 * write, so the same call can reach another image after a channel change. Two channel numberings
 * exist: boards with the kKiteF1 capability use 0 for all channels, others use 255. Send
 * operations change the image first and then the board, while DviSendAll turns the images into
 * 256-byte pages and picks the transfer by numbering and channel.
 */
#include "kite1usb/DviRegDataTable.h"

#include <algorithm>

#include "RegisterAddresses.h"
#include "kite1usb/BoardModuleIF.h"
#include "oniutil/log.h"

namespace {

constexpr const char* kDviTableLogMask = "KiteDviRegDataTable";
// Broadcast value of the plain numbering. Under kKiteF1 the broadcast is 0, and 255 gets no
// special handling.
constexpr std::uint32_t kAllChannels = 255;
constexpr std::uint32_t kKiteF1 = 11;  // capability: the board addresses its channels as DVI channels
constexpr std::uint32_t kBulkTimeoutMs = 10000;
constexpr std::uint8_t kDviBulkTarget = 2;

// Tells a single channel from the broadcast values and anything else; a passing number minus 1 is
// its index in m_images.
bool IsOneChannel(std::uint32_t channel)
{
    return channel >= 1 && channel <= 4;
}

// Position 0..7, length 1..16, the field within two bytes; logs the first
// broken rule under the operation's own prefix.
bool FieldInRange(const char* operation, std::uint8_t bitPos, std::uint8_t bitLength)
{
    const char* rule = nullptr;
    if (bitPos > 7) {
        rule = "BitPos";
    } else if (bitLength < 1 || bitLength > 16) {
        rule = "bitLength";
    } else if (bitPos + bitLength > 16) {
        rule = "bitPos + bitLength";
    }
    if (rule) xnLogError(kDviTableLogMask, "CDviRegDataTable::%s %s is out of range.", operation, rule);
    return rule == nullptr;
}

// Position 4 with length 4 ends at bit 7 and fits one byte; length 5 needs the next address too.
bool SpansTwoBytes(std::uint8_t bitPos, std::uint8_t bitLength)
{
    return bitPos + bitLength > 8;
}

// Position 4 and length 6 give 0x3F << 4 = 0x3F0. The arguments must have passed FieldInRange.
std::uint16_t TwoByteFieldMask(std::uint8_t bitPos, std::uint8_t bitLength)
{
    return static_cast<std::uint16_t>(((1u << bitLength) - 1) << bitPos);
}

std::uint8_t High(std::uint16_t value)
{
    return static_cast<std::uint8_t>(value >> 8);
}
std::uint8_t Low(std::uint16_t value)
{
    return static_cast<std::uint8_t>(value);
}

// A two-byte register at the last address would wrap onto address 0.
bool SecondByteExists(const char* operation, std::uint16_t address)
{
    if (address != kLastRegisterAddress) return true;
    xnLogError(kDviTableLogMask, "CDviRegDataTable::%s address is out of range.", operation);
    return false;
}

}  // namespace

// The count is capped at the number of images, so a broadcast loop cannot index past m_images. The
// board is not owned and must outlive the table.
CDviRegDataTable::CDviRegDataTable(CBoardModuleIF* board, std::uint32_t channelCount)
    : m_board(board), m_channelCount(std::min<std::uint32_t>(channelCount, 4))
{
}

// Clears the host's images only; the board's registers are not touched. Reads of an address fail
// until a write puts it back.
bool CDviRegDataTable::InitRegisterTable()
{
    for (auto& image : m_images) image.clear();
    return true;
}

bool CDviRegDataTable::IsF1() const
{
    return m_board->IsSupported(kKiteF1);
}

std::uint32_t CDviRegDataTable::SelectedChannel() const
{
    return IsF1() ? m_board->GetF1Channel() : m_board->GetChannel();
}

// A broadcast, or any other value outside 1..4, reads image 0, so a read after a broadcast write
// sees the first channel's copy.
std::uint32_t CDviRegDataTable::ReadIndex() const
{
    const std::uint32_t channel = SelectedChannel();
    return IsOneChannel(channel) ? channel - 1 : 0;
}

// Inclusive range of image indexes for the write loops; channel 3 gives {2, 2}.
CDviRegDataTable::IndexRange CDviRegDataTable::WriteRange() const
{
    const bool f1 = IsF1();
    const std::uint32_t channel = f1 ? m_board->GetF1Channel() : m_board->GetChannel();
    if (!f1 && channel == kAllChannels) {
        // First above last makes the loops run zero times; m_channelCount - 1 would wrap to
        // 0xFFFFFFFF here.
        if (m_channelCount == 0) return {1, 0};
        return {0, m_channelCount - 1};
    }
    // The F1 broadcast covers all four images, whatever m_channelCount holds.
    if (f1 && channel == 0) return {0, 3};
    if (IsOneChannel(channel)) return {channel - 1, channel - 1};
    return {0, 0};
}

// Both bytes must be in the image; otherwise the result is false and the output stays 0. Stored
// bytes 0x34 and 0x12 read as 0x1234.
bool CDviRegDataTable::ReadRegister16(std::uint16_t address, std::uint16_t* value)
{
    *value = 0;
    if (address == kLastRegisterAddress) return false;
    const Image& image = m_images[ReadIndex()];
    const auto low = image.find(address);
    const auto high = image.find(static_cast<std::uint16_t>(address + 1));
    if (low == image.end() || high == image.end()) return false;
    *value = static_cast<std::uint16_t>(high->second << 8 | low->second);
    return true;
}

bool CDviRegDataTable::ReadRegister8(std::uint16_t address, std::uint8_t* value)
{
    *value = 0;
    const Image& image = m_images[ReadIndex()];
    const auto found = image.find(address);
    if (found == image.end()) return false;
    *value = found->second;
    return true;
}

// Loads one or two bytes as the field needs, then masks and shifts down: a stored word 0x02A0 with
// position 4 and length 6 gives 0x2A. A field inside one byte does not need address + 1, so it can
// be read at the last address.
bool CDviRegDataTable::ReadRegister(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                                    std::uint16_t* value)
{
    *value = 0;
    if (!FieldInRange("ReadRegister()", bitPos, bitLength)) return false;
    std::uint16_t word = 0;
    if (SpansTwoBytes(bitPos, bitLength)) {
        if (!ReadRegister16(address, &word)) return false;
    } else {
        std::uint8_t byte = 0;
        if (!ReadRegister8(address, &byte)) return false;
        word = byte;
    }
    *value = static_cast<std::uint16_t>((word & TwoByteFieldMask(bitPos, bitLength)) >> bitPos);
    return true;
}

bool CDviRegDataTable::WriteRegister16(std::uint16_t address, std::uint16_t value)
{
    if (!SecondByteExists("WriteRegister16()", address)) return false;
    const IndexRange range = WriteRange();
    for (std::uint32_t index = range.first; index <= range.last; ++index) {
        m_images[index][address] = Low(value);
        m_images[index][static_cast<std::uint16_t>(address + 1)] = High(value);
    }
    return true;
}

bool CDviRegDataTable::WriteRegister8(std::uint16_t address, std::uint8_t value)
{
    const IndexRange range = WriteRange();
    for (std::uint32_t index = range.first; index <= range.last; ++index) m_images[index][address] = value;
    return true;
}

// Merges the field into each selected image separately, so channels that differ in the
// neighbouring bits keep their differences. The checks come before the loop, so a refused field
// changes no image.
bool CDviRegDataTable::WriteRegister(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                                     std::uint16_t value)
{
    if (!FieldInRange("WriteRegister(B)", bitPos, bitLength)) return false;
    const bool twoBytes = SpansTwoBytes(bitPos, bitLength);
    if (twoBytes && !SecondByteExists("WriteRegister(B)", address)) return false;
    const std::uint16_t mask = TwoByteFieldMask(bitPos, bitLength);
    const auto next = static_cast<std::uint16_t>(address + 1);
    const IndexRange range = WriteRange();
    for (std::uint32_t index = range.first; index <= range.last; ++index) {
        Image& image = m_images[index];
        // The index operator inserts an absent byte as 0, so neighbouring bits at a fresh address
        // become 0.
        std::uint16_t word = image[address];
        if (twoBytes) word = static_cast<std::uint16_t>(word | image[next] << 8);
        // Value bits beyond the field are cut off without an error. Position 4, length 6 and value
        // 0x2A turn 0xF00F into 0xF2AF, stored as 0xAF and then 0xF2.
        word = static_cast<std::uint16_t>((word & ~mask) | ((value << bitPos) & mask));
        image[address] = Low(word);
        if (twoBytes) image[next] = High(word);
    }
    return true;
}

// The image changes before the command goes out, so when the board refuses, the new value is
// already in the image.
bool CDviRegDataTable::SendRegister16(std::uint16_t address, std::uint16_t value)
{
    if (!WriteRegister16(address, value)) return false;
    return m_board->FPGACmdDviWrite16(High(address), Low(address), value);
}

bool CDviRegDataTable::SendRegister8(std::uint16_t address, std::uint8_t value)
{
    WriteRegister8(address, value);
    return m_board->FPGACmdDviWrite(High(address), Low(address), value);
}

// The board command takes a whole byte, so the field is merged into the image first and the one or
// two bytes it touches are read back and sent with their neighbouring bits.
bool CDviRegDataTable::SendRegisterBits(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                                        std::uint16_t value)
{
    if (!WriteRegister(address, bitPos, bitLength, value)) return false;
    const int count = SpansTwoBytes(bitPos, bitLength) ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::uint16_t>(address + i);
        std::uint8_t byte = 0;
        ReadRegister8(at, &byte);
        if (!m_board->FPGACmdDviWrite(High(at), Low(at), byte)) return false;
    }
    return true;
}

// Address 0x1234 lands in page 0x12 at offset 0x34. Pages without a stored byte are absent, and an
// index past the images gives an empty map.
std::map<std::uint8_t, CDviRegDataTable::Page> CDviRegDataTable::BuildDviPages(std::uint32_t index) const
{
    std::map<std::uint8_t, Page> pages;
    if (index >= m_images.size()) return pages;
    for (const auto& [address, value] : m_images[index]) {
        auto [page, created] = pages.try_emplace(High(address));
        if (created) page->second.fill(0);
        page->second[Low(address)] = value;
    }
    return pages;
}

// For a broadcast, selects each channel on the board in turn and sends that channel's own image.
// The loop ends at the first failure, and the broadcast selection is put back after success and
// failure alike.
bool CDviRegDataTable::DviSendAll()
{
    if (IsF1()) {
        const std::uint32_t channel = m_board->GetF1Channel();
        if (channel != 0) return DviSendF1(channel);
        bool result = true;
        for (std::uint32_t n = 1; n <= 4 && result; ++n) {
            m_board->SetF1Channel(n);
            result = DviSendF1(n);
        }
        m_board->SetF1Channel(0);
        return result;
    }
    const std::uint32_t channel = m_board->GetChannel();
    if (channel != kAllChannels) return DviSendChannel(channel);
    bool result = true;
    for (std::uint32_t n = 1; n <= m_channelCount && result; ++n) {
        m_board->SetChannel(n);
        result = DviSendChannel(n);
    }
    m_board->SetChannel(kAllChannels);
    return result;
}

// Sends 256 commands per page, including the zeros for addresses the image lacks.
bool CDviRegDataTable::DviSendF1(std::uint32_t channel)
{
    for (const auto& [page, bytes] : BuildDviPages(IsOneChannel(channel) ? channel - 1 : 0)) {
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            if (!m_board->FPGACmdDviWriteF1(channel, page, static_cast<std::uint8_t>(b), bytes[b])) return false;
        }
    }
    return true;
}

// A nonzero channel is written byte by byte with its number in each command; channel 0 sends image
// 0 as one bulk transfer per page.
bool CDviRegDataTable::DviSendChannel(std::uint32_t channel)
{
    auto pages = BuildDviPages(IsOneChannel(channel) ? channel - 1 : 0);
    if (channel != 0) {
        for (const auto& [page, bytes] : pages) {
            for (std::size_t b = 0; b < bytes.size(); ++b) {
                if (!m_board->FPGACmdDviWriteChannel(channel, page, static_cast<std::uint8_t>(b), bytes[b])) {
                    return false;
                }
            }
        }
        return true;
    }
    if (m_board->IsLegacyFirmware()) m_board->ResetCPU(m_board->GetCpuResetValue());
    for (auto& [page, bytes] : pages) {
        // Page 0x12 targets 0x1200. Target and size are set again before each page's BulkWrite,
        // since each page has its own start address.
        m_board->FPGACmdSetBulkTarget(kDviBulkTarget, static_cast<std::uint32_t>(page) << 8);
        m_board->FPGACmdSetBulkWriteSize(static_cast<std::uint32_t>(bytes.size()));
        if (!m_board->BulkWrite(bytes.data(), static_cast<std::uint32_t>(bytes.size()), kBulkTimeoutMs)) return false;
    }
    return true;
}
