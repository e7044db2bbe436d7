/*
 * Finds out what board is attached and derives from it the facts other code relies on: kind,
 * versions, adjust data and buffer sizes. The RTL version read fills m_rtlMajor, m_rtlMinor and
 * m_rtlRevFlag, and SetBoardType uses that last flag as it stands, so a revision letter counts
 * towards the stream mode when the version was read first. Adjust bytes are loaded into m_adjust
 * by ReadKITEAdjustData, and the getters then answer from that copy without touching the EEPROM.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "BoardRecords.h"
#include "kite1usb/BoardModule.h"

namespace {

constexpr CBoardModule::u8 kBoardTypeCommand = 0x30;
constexpr CBoardModule::u8 kRtlVersionCommand = 0x31;
constexpr CBoardModule::u8 kFpgaVersionCommand = 0x88;
constexpr CBoardModule::u8 kProbeFpgaAddress = 0x13;
constexpr CBoardModule::u8 kEepromSlave = 0xA2;
constexpr CBoardModule::u16 kLayout1Base = 0x1F80;
constexpr CBoardModule::u16 kLayout2Base = 0x3F80;
constexpr CBoardModule::u32 kLayout1Size = 16;
constexpr CBoardModule::u32 kAdjustSize = 112;
// The adjust block's signature: the family letters, then the layout digit.
constexpr char kAdjustFamily[] = "KIT";

// The interface code the fifth character of the RTL version names.
CBoardModule::u32 InterfaceCodeOf(const std::string& version)
{
    // Bytes '1', '2', '3', 'X' become the text 1.23X, whose index 4 is X and gives 0. A shorter
    // text gives 8, the same as an unlisted letter.
    if (version.size() < 5) return 8;
    switch (version[4]) {
        case 'X':
        case 'x':
            return 0;
        case 'Y':
        case 'y':
            return 1;
        case 'Z':
        case 'z':
            return 2;
        case 'V':
        case 'v':
        case 'W':
        case 'w':
        case 'U':
        case 'u':
            return 4;
        case 'A':
        case 'a':
            return 5;
        case 'T':
        case 't':
            return 6;
        case 'Q':
        case 'q':
            return 7;
        default:
            return 8;
    }
}

bool IsRevisionLetter(char letter)
{
    // strchr also matches the terminator of its search string, so a zero letter has to be excluded
    // separately.
    return std::strchr("RrSsEe", letter) != nullptr && letter != '\0';
}

}  // namespace

// A failed fetch and an unlisted code both come back as kUnknownBoard; the other three bytes are
// ignored.
CBoardModule::u32 CBoardModule::FPGACmdGetBoardType()
{
    u8 data[4] = {};
    if (!FPGACmdFetchWait(kBoardTypeCommand, data)) return kUnknownBoard;
    return IsKnownBoardType(data[0]) ? u32{data[0]} : u32{kUnknownBoard};
}

CBoardModule::u32 CBoardModule::DetectBoardType()
{
    u32 kind = FPGACmdGetBoardType();
    // A board that does not answer at the current address gets a second try at the probe address.
    // If that works the probe address stays written; otherwise address 0 is written.
    if (kind == kUnknownBoard) {
        FPGACmdWriteFpgaAddr(kProbeFpgaAddress);
        kind = FPGACmdGetBoardType();
    }
    if (kind == kUnknownBoard) FPGACmdWriteFpgaAddr(0);
    return kind;
}

void CBoardModule::SetBoardType(u32 kind)
{
    m_boardType = kind;
    m_streamMode = (IsMainGroupBoard(kind) || m_rtlRevFlag == 1) ? 2 : 0;
}

bool CBoardModule::FPGACmdGetRTLVer(std::string& text, u32* interfaceCode)
{
    u8 d[4] = {};
    // A zero first byte counts as no version. The text then becomes the default, while the
    // interface code and the stored version fields keep their earlier values.
    if (!FPGACmdFetchWait(kRtlVersionCommand, d) || d[0] == 0) {
        text = m_defaultVersionText;
        return false;
    }
    text.assign(1, static_cast<char>(d[0]));
    text += '.';
    for (int i = 1; i < 4 && d[i] != 0; ++i) text += static_cast<char>(d[i]);
    // Unsigned arithmetic turns a character below '0' into a huge number, so the single test
    // against 9 rejects characters on both sides of the digits.
    const u32 major = d[0] - u32{'0'};
    m_rtlMajor = major <= 9 ? major : 0;
    // For the text 1.23X this gives 10 * 2 + 3 = 23.
    m_rtlMinor = 10 * (d[1] - u32{'0'}) + (d[2] - u32{'0'});
    // A length of 5 means that all four bytes were non-zero, so index 4 is the fourth byte.
    m_rtlRevFlag = text.size() == 5 && IsRevisionLetter(text[4]) ? 1 : 0;
    if (interfaceCode != nullptr) *interfaceCode = InterfaceCodeOf(text);
    return true;
}

CBoardModule::u32 CBoardModule::GetRTLMajor()
{
    return m_rtlMajor;
}

CBoardModule::u8 CBoardModule::GetRTLRevFlag()
{
    return m_rtlRevFlag;
}

CBoardModule::u32 CBoardModule::GetStreamMode()
{
    return m_streamMode;
}

bool CBoardModule::FPGACmdGetFPGAVer(std::string& text, u8* extra1, u8* extra2)
{
    // Outputs are cleared first, so a failed fetch leaves empty text and zeros.
    text.clear();
    if (extra1 != nullptr) *extra1 = 0;
    if (extra2 != nullptr) *extra2 = 0;
    u8 d[4] = {};
    if (!FPGACmdFetchWait(kFpgaVersionCommand, d)) return false;
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%u.%u", d[0], d[1]);
    text = formatted;
    if (extra1 != nullptr) *extra1 = d[2];
    if (extra2 != nullptr) *extra2 = d[3];
    return true;
}

bool CBoardModule::IsBoardKite3()
{
    std::string ignored;
    GetFirmwareVersion(ignored);
    return GetBoardType() == kKite3;
}

// Compares the raw RTL version bytes, without the dot that FPGACmdGetRTLVer inserts. The return
// value tells whether the read worked; the answer itself is in present.
bool CBoardModule::IsGsBoardPresent(u8* present)
{
    if (present != nullptr) *present = 0;
    const u8 command = kRtlVersionCommand;
    u8 d[4] = {};
    const bool ok = FPGACmdRawRead(&command, &d[0], &d[1], &d[2], &d[3]);
    if (ok && present != nullptr && std::memcmp(d, "ISAS", 4) == 0) *present = 1;
    return ok;
}

bool CBoardModule::FirmwareVersion(u32& major, u32& minor, bool needFiveCharacters)
{
    std::string text;
    if (!GetFirmwareVersion(text) || text.empty() || (needFiveCharacters && text.size() < 5)) return false;
    major = static_cast<u32>(std::strtoul(text.c_str(), nullptr, 10));
    // Takes the major number to be one digit and a separator, so the minor starts at index 2:
    // 6.114 gives 6 and 114. Text of two characters or fewer gives minor 0.
    minor = text.size() > 2 ? static_cast<u32>(std::strtoul(text.c_str() + 2, nullptr, 10)) : 0;
    return true;
}

namespace {

// Minors compare as whole numbers, not decimals: against 6.12, 6.114 passes because 114 is at
// least 12, and 6.11 fails.
bool AtLeast(CBoardModule::u32 major, CBoardModule::u32 minor, CBoardModule::u32 wantMajor, CBoardModule::u32 wantMinor)
{
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}

}  // namespace

bool CBoardModule::CheckFirmwareLevelA()
{
    // Asks the board again instead of using the stored kind, so this costs a fetch and a command
    // wait. Kinds without a minimum pass as soon as a version can be read.
    const u32 kind = FPGACmdGetBoardType();
    u32 major = 0;
    u32 minor = 0;
    switch (kind) {
        case kKite2:
            return FirmwareVersion(major, minor, true) && AtLeast(major, minor, 6, 10);
        case kKiteMini:
            return FirmwareVersion(major, minor, true) && AtLeast(major, minor, 6, 114);
        case kKiteF1:
        case kKiteMini2:
        case kKiteMiniG:
        case kKite3:
        case kMeridianCam:
            return FirmwareVersion(major, minor, false);
        default:
            return false;
    }
}

bool CBoardModule::CheckFirmwareLevelB()
{
    const u32 kind = FPGACmdGetBoardType();
    u32 major = 0;
    u32 minor = 0;
    switch (kind) {
        case kKite2:
            return FirmwareVersion(major, minor, true) && AtLeast(major, minor, 6, 12);
        case kKiteF1:
        case kKite3:
            return FirmwareVersion(major, minor, false);
        default:
            return false;
    }
}

// Reads one byte at a time and catches nothing, so an exception from a read passes to
// ReadKITEAdjustData, which turns it into false.
bool CBoardModule::AdjustSignatureAt(u16 base, char layout)
{
    char signature[4];
    for (u16 i = 0; i < 4; ++i) signature[i] = static_cast<char>(I2CRead16(kEepromSlave, static_cast<u16>(base + i)));
    return std::memcmp(signature, kAdjustFamily, 3) == 0 && signature[3] == layout;
}

bool CBoardModule::ReadAdjustBytes(u16 base, u32 first, u32 end)
{
    for (u32 offset = first; offset < end; ++offset) {
        m_adjust[offset] = I2CRead16(kEepromSlave, static_cast<u16>(base + offset));
    }
    return true;
}

// A missing or foreign signature is absent adjust data (true, block zero);
// only a failed read is an error.
bool CBoardModule::ReadKITEAdjustData()
{
    std::fill(std::begin(m_adjust), std::end(m_adjust), 0);
    try {
        u16 base = kLayout1Base;
        u32 size = kLayout1Size;
        char layout = '1';
        // Layout 1 is tried first on all kinds. The second address is read just for the main
        // group, since the kind test comes first in the condition.
        if (!AdjustSignatureAt(kLayout1Base, '1')) {
            if (!IsMainGroupBoard(GetBoardType()) || !AdjustSignatureAt(kLayout2Base, '2')) return true;
            base = kLayout2Base;
            size = kAdjustSize;
            layout = '2';
        }
        // The signature has already been matched, so its four bytes are filled in from constants
        // and reading resumes at offset 4.
        std::memcpy(m_adjust, kAdjustFamily, 3);
        m_adjust[3] = static_cast<u8>(layout);
        return ReadAdjustBytes(base, 4, size);
    } catch (EUSBModuleException) {
        return false;
    }
}

// The kind fixes the layout, and the block must carry the matching signature and hold 112 bytes
// for the main group or 16 otherwise. Writing stops at the first failure. m_adjust is not updated,
// so the getters keep their old values until the next read.
bool CBoardModule::WriteKITEAdjustData(const u8* block)
{
    if (block == nullptr) return false;
    const bool main = IsMainGroupBoard(GetBoardType());
    const char layout = main ? '2' : '1';
    if (std::memcmp(block, kAdjustFamily, 3) != 0 || block[3] != static_cast<u8>(layout)) return false;
    const u16 base = main ? kLayout2Base : kLayout1Base;
    const u32 size = main ? kAdjustSize : kLayout1Size;
    for (u32 offset = 0; offset < size; ++offset) {
        if (!I2CWrite16(kEepromSlave, static_cast<u16>(base + offset), block[offset])) return false;
    }
    return true;
}

CBoardModule::u8 CBoardModule::GetAdjustByte(u32 channel, u32 index)
{
    if (channel > 3 || index > 1) return 0;
    // Covers bytes 4 to 11: channel 3, index 1 is 4 + 6 + 1 = 11.
    return m_adjust[4 + channel * 2 + index];
}

CBoardModule::u8 CBoardModule::GetAdjustValue(u32 table, u32 index)
{
    const u32 kind = GetBoardType();
    if (kind != kKiteF1 && GetChannel() != 0) return 0;
    // Bytes 12 to 15 lie within the 16 bytes of layout 1, so this table comes before the main
    // group test. The tables below start at byte 16, which layout 2 alone fills.
    if (table == 4) return index <= 3 ? m_adjust[12 + index] : 0;
    if (!IsMainGroupBoard(kind) || index > 15) return 0;
    switch (table) {
        case 2:
            return m_adjust[16 + index];
        case 6:
            return m_adjust[32 + index];
        case 7:
            return m_adjust[64 + index];
        default:
            return 0;
    }
}

// Pads and rounds a line up to whole units, then rounds the frame up to whole blocks. On a
// KITE-F1, 1920 by 1080 at 10 bits counts as 12 bits: 1920 * 12 / 768 = 30 units, and 30 * 768 *
// 1080 / (3072 * 8) = 1012.5, giving 1013.
CBoardModule::u32 CBoardModule::CalcBulkBlockCount(const u32* width, const u32* height, const u32* bitsPerPixel)
{
    if (width == nullptr || height == nullptr || bitsPerPixel == nullptr) return 0;
    u32 code = 8;
    std::string ignored;
    try {
        if (!FPGACmdGetRTLVer(ignored, &code)) code = 8;
    } catch (EUSBModuleException) {
        code = 8;
    }
    u32 bits = code == 2 ? 16 : *bitsPerPixel;
    double pad = 0;
    double unit = 128;
    double block = 1024;
    switch (GetBoardType()) {
        case kKiteF1:
            bits = bits == 10 ? 12 : bits == 14 ? 16 : bits;
            unit = 768;
            block = 3072;
            break;
        case kKiteMini2:
        case kKiteMiniG:
        case kMeridianCam:
            pad = 8;
            break;
        case kKite3:
            pad = 8;
            block = 2048;
            break;
        default:
            break;
    }
    const double lineUnits = std::ceil((*width + pad) * bits / unit);
    const double blocks = std::ceil(lineUnits * unit * *height / (block * 8));
    // Written as a negated comparison so that NaN is caught along with values too large for the
    // cast; both give the maximum.
    if (!(blocks < static_cast<double>(std::numeric_limits<u32>::max()))) return std::numeric_limits<u32>::max();
    return static_cast<u32>(blocks);
}

// 0 for 0 blocks, and never below 0 when few frames fit.
CBoardModule::u32 CBoardModule::CalcFrameBufferCount(const u32* blocksPerFrame)
{
    if (blocksPerFrame == nullptr || *blocksPerFrame == 0) return 0;
    const u32 kind = GetBoardType();
    const u32 capacity = kind == kKiteF1 ? 0x100000 : kind == kKite3 ? 0x80000 : 0x40000;
    const u32 frames = capacity / *blocksPerFrame;
    // Frames held back from the total. On a KITE-F1 with 1013 blocks per frame, 0x100000 / 1013 =
    // 1035 frames fit, and with no port flags set 1035 - 7 = 1028 remain.
    const u32 reserved = (kind == kKiteF1 ? 7 : 3) + (HasPortFlag1or2() ? 4 : 0) + (GetPortFlag3() != 0 ? 5 : 0);
    return frames > reserved ? frames - reserved : 0;
}
