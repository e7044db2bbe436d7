/*
 * Builds the records for crop windows, capture control, bulk transfers and DVI register writes,
 * and reads back data and image sizes. Values wider than a byte are split across the record's
 * one-byte parameters, high byte first; the unshifted argument supplies the low byte. The two crop
 * commands also keep what they sent in m_crop, which GetCropValue reads.
 */
#include "BoardRecords.h"
#include "kite1usb/BoardModule.h"

namespace {

struct CropColumns
{
    std::uint16_t start;
    std::uint16_t end;
};

// Columns of kinds outside the main group count packed bytes, not pixels.
CropColumns ConvertColumns(std::uint16_t start, std::uint16_t end, std::uint32_t packingMode, std::uint8_t bitWidth)
{
    const auto width = static_cast<std::uint16_t>(end - start + 1);
    const auto packed = [&](unsigned shift, unsigned factor, unsigned extra) {
        const auto first = static_cast<std::uint16_t>((start >> shift) * factor);
        return CropColumns{first, static_cast<std::uint16_t>(factor * (width >> shift) + extra + first)};
    };
    if (packingMode == 1) return packed(2, 5, 8);
    if (packingMode == 0 && bitWidth == 10) return packed(3, 5, 7);
    if (packingMode == 0 && bitWidth == 12) return packed(2, 3, 7);
    return {start, end};
}

}  // namespace

bool CBoardModule::FPGACmdCrop(u16 startColumn, u16 startLine, u16 endColumn, u16 endLine, u32 packingMode, u8 bitWidth)
{
    CropColumns columns{startColumn, endColumn};
    if (!IsMainGroupBoard(CurrentKind())) columns = ConvertColumns(startColumn, endColumn, packingMode, bitWidth);
    if (!SendRoute(Route::A, Rec(0x4B, columns.start >> 8, columns.start, startLine >> 8, startLine))) {
        xnLogError(kKiteBoardMask, "CBoardModule::FPGACmdCrop() : Start crop position write error.");
        return false;
    }
    if (!SendRoute(Route::A, Rec(0x4C, columns.end >> 8, columns.end, endLine >> 8, endLine))) {
        xnLogError(kKiteBoardMask, "CBoardModule::FPGACmdCrop() : End crop position write error.");
        return false;
    }
    // Stored only after both records went out. Slots 1 and 2 hold the converted columns, so on
    // boards outside the main group they can differ from the arguments.
    m_crop[0] = startLine;
    m_crop[1] = columns.start;
    m_crop[2] = columns.end;
    m_crop[3] = endLine;
    return true;
}

bool CBoardModule::FPGACmdCropB(u16 startColumn, u16 startLine, u16 endColumn, u16 endLine)
{
    // Where the gate does not apply, the call counts as a success and slots 4 to 7 keep their old
    // values.
    if (!Applies(Gate::Main)) return true;
    if (!FPGACmdSendWait(Rec(0x49, startColumn >> 8, startColumn, startLine >> 8, startLine))) {
        xnLogError(kKiteBoardMask, "CBoardModule::FPGACmdCropB() : Start crop position write error.");
        return false;
    }
    if (!FPGACmdSendWait(Rec(0x4A, endColumn >> 8, endColumn, endLine >> 8, endLine))) {
        xnLogError(kKiteBoardMask, "CBoardModule::FPGACmdCropB() : End crop position write error.");
        return false;
    }
    m_crop[4] = startLine;
    m_crop[5] = startColumn;
    m_crop[6] = endColumn;
    m_crop[7] = endLine;
    return true;
}

CBoardModule::u16 CBoardModule::GetCropValue(u32 index)
{
    return index < 8 ? m_crop[index] : 0;
}

bool CBoardModule::FPGACmdCaptureControl(u8 code)
{
    const u32 kind = CurrentKind();
    // Other kinds get the command too, but with parameter 0 in place of the code.
    const u32 param = IsMainGroupBoard(kind) || kind == kHbusb30 ? code : 0;
    return SendRoute(Route::L1, Rec(0x86, param));
}

CBoardModule::u32 CBoardModule::FPGACmdGetDataSize()
{
    u8 d[4] = {};
    // A failed fetch returns 0, so a caller cannot tell it from a reported size of 0.
    if (!FetchChannel1(0x85, d)) return 0;
    return BigEndian32(d);
}

// Either pointer may be null to skip that value, and a failed fetch leaves both outputs untouched.
// Bytes 0x07 0x80 give a width of 1920.
bool CBoardModule::FPGACmdGetImageSize(u32* width, u32* height)
{
    u8 d[4] = {};
    if (!FetchChannel1(0x87, d)) return false;
    if (width != nullptr) *width = u32{d[0]} << 8 | d[1];
    if (height != nullptr) *height = u32{d[2]} << 8 | d[3];
    return true;
}

bool CBoardModule::FPGACmdSetBulkWriteSize(u32 size)
{
    return SendRoute(Route::L1, Rec(0x8C, size >> 24, size >> 16, size >> 8, size));
}

bool CBoardModule::FPGACmdSetBulkParam8D(u32 value)
{
    return SendRoute(Route::L1, Rec(0x8D, value >> 24, value >> 16, value >> 8, value));
}

// The target takes the first parameter, which leaves room for only the low 24 bits of the address.
bool CBoardModule::FPGACmdSetBulkTarget(u8 target, u32 address)
{
    return SendRoute(Route::L1, Rec(0xCA, target, address >> 16, address >> 8, address));
}

bool CBoardModule::FPGACmdDviWrite(u8 addressHigh, u8 addressLow, u8 value)
{
    return SendRoute(Route::B, Rec(0xC8, addressHigh, addressLow, value));
}

bool CBoardModule::FPGACmdDviWrite16(u8 addressHigh, u8 addressLow, u16 value)
{
    return SendRoute(Route::B, Rec(0xC9, addressHigh, addressLow, value >> 8, value));
}

bool CBoardModule::FPGACmdDviWriteChannel(u32 channel, u8 addressHigh, u8 addressLow, u8 value)
{
    return FPGACmdSendChannel(channel, Rec(0xC8, addressHigh, addressLow, value));
}

bool CBoardModule::FPGACmdDviWriteF1(u32 dviChannel, u8 addressHigh, u8 addressLow, u8 value)
{
    return FPGACmdSendF1Lane(dviChannel, Rec(0xC8, addressHigh, addressLow, value));
}
