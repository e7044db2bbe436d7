/*
 * Collects register bytes into runs of consecutive addresses and sends each run to the board as
 * one write. Every byte carries a mask of the bits that were really asked for, and AddByte refuses
 * what would overwrite such bits or leave a gap. Before the write, bits outside the masks are
 * taken from the device, so that neighbouring fields keep their values. The run's start, bytes and
 * masks describe the same addresses and must change together. A wait is an entry with a Send of
 * the same form, which pauses instead of writing.
 */
#include "RegisterTranslator/SendQueue.h"

#include <cstdio>
#include <cstring>

#include "oniutil/log.h"
#include "regmodel/ElapsedTimer.h"
#include "tq/win32/debug_output.h"

namespace reg {

namespace {

// The client library moves at most this many bytes per transfer: an entry
// never grows past it, and its merge read stays within it.
constexpr std::size_t kMaxTransfer = CBoardAccessIF::kMaxTransferBytes;

bool WriteDumpLine(CPRICtrlCom& transport, const char* line)
{
    const bool written =
        transport.WriteDump(line, static_cast<std::uint32_t>(std::strlen(line)), CPRICtrlCom::kDumpTranslatorLines);
    if (!written) tq::win32::OutputDebugStringA("Def file write error");
    return written;
}

}  // namespace

// An address without a mask counts as having no bits queued.
std::uint8_t CSendRegisterData::MaskAt(std::uint64_t address) const
{
    const auto found = m_masks.find(address);
    return found == m_masks.end() ? 0 : found->second;
}

// False means that the entry is unchanged and the byte must go elsewhere. Without mayExtend, an
// entry that has a byte accepts further bits for the last address used and nothing more.
bool CSendRegisterData::AddByte(std::uint64_t address, std::uint8_t mask, std::uint8_t value, bool mayExtend)
{
    if (m_bytes.empty()) {
        m_start = m_last = address;
        m_bytes.push_back(value);
        m_masks[address] = mask;
        return true;
    }
    // Bits already queued are not replaced, so two writes to the same bits stay two writes in
    // their order. With mask 0x0F queued, mask 0xF0 may join, but 0x18 shares bit 3 and is
    // refused.
    if ((MaskAt(address) & mask) != 0) return false;
    const std::uint64_t end = m_start + m_bytes.size() - 1;
    if (address == m_last) {
        m_bytes[address - m_start] |= static_cast<std::uint8_t>(mask & value);
    } else if (!mayExtend) {
        return false;
    } else if (address >= m_start && address <= end) {
        // Inside the run: the bits join the byte already there.
        m_bytes[address - m_start] |= static_cast<std::uint8_t>(mask & value);
    } else if (m_bytes.size() >= kMaxTransfer) {
        return false;  // the next entry takes the byte
    } else if (address == end + 1) {
        // The run grows only at its ends. With 0x100 to 0x103 queued, 0x104 is appended and 0xFF
        // put in front, while 0x106 is refused because 0x104 and 0x105 would be missing.
        m_bytes.push_back(value);
    } else if (address + 1 == m_start) {
        m_bytes.insert(m_bytes.begin(), value);
        // The start moves along with the insertion, as the index of a byte is its address minus
        // m_start.
        m_start = address;
    } else {
        return false;
    }
    m_last = address;
    m_masks[address] |= mask;
    return true;
}

// Adds known values to the bytes but leaves the masks alone. MergeWithDevice therefore still
// prefers the device's bits, and the filled ones count when the device cannot be read. Byte 0x03
// with mask 0x0F and known value 0xA5 becomes 0xA3.
void CSendRegisterData::FillUnmaskedBits(const ByteMap& known)
{
    for (const auto& [address, mask] : m_masks) {
        const auto found = known.find(address);
        if (found == known.end()) continue;
        m_bytes[address - m_start] |= static_cast<std::uint8_t>(~mask & found->second);
    }
}

std::vector<std::uint8_t> CSendRegisterData::MergeWithDevice(CPRICtrlCom& transport,
                                                             const CRegisterTranslatorConfig& configuration) const
{
    std::vector<std::uint8_t> bytes = m_bytes;
    bool complete = true;
    // With each bit of the run asked for, nothing of the device would survive, so the read is
    // saved.
    for (std::size_t i = 0; i < bytes.size(); ++i) complete = complete && MaskAt(m_start + i) == 0xFF;
    if (complete) return bytes;
    std::vector<std::uint8_t> device(bytes.size());
    if (bytes.size() > kMaxTransfer ||
        !transport.Read(m_start, device.data(), static_cast<std::int32_t>(device.size()), configuration)) {
        // Write-only registers cannot be read; their bytes still go out.
        xnLogWarning(transport.GetVariant().transportLogMask,
                     "Current bytes at %08x (%zu) could not be read; the queued bytes are written unmerged",
                     static_cast<unsigned>(m_start), bytes.size());
        return bytes;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t mask = MaskAt(m_start + i);
        // Device byte 0xA5 and queued byte 0x03 with mask 0x0F give 0xA3.
        bytes[i] = static_cast<std::uint8_t>((device[i] & ~mask) | (bytes[i] & mask));
    }
    return bytes;
}

// Writes one line for each unbroken run of mask bits. Mask 0x6E on byte 0x4A gives two: value 5 at
// bit 1 with length 3, and value 2 at bit 5 with length 2.
void CSendRegisterData::DumpFields(CPRICtrlCom& transport) const
{
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        const std::uint64_t address = m_start + i;
        const unsigned mask = MaskAt(address);
        unsigned bit = 0;
        while (bit < 8) {
            if ((mask & (1u << bit)) == 0) {
                ++bit;
                continue;
            }
            unsigned length = 0;
            while (bit + length < 8 && (mask & (1u << (bit + length))) != 0) ++length;
            const unsigned runBits = ((1u << length) - 1) << bit;
            char line[256];
            std::snprintf(line, sizeof line, "ICF_FILE    %02xh    %08x    %d    %d\n", (m_bytes[i] & runBits) >> bit,
                          static_cast<unsigned>(address), static_cast<int>(bit), static_cast<int>(length));
            if (!WriteDumpLine(transport, line)) break;
            bit += length;
        }
    }
}

bool CSendRegisterData::Send(CPRICtrlCom& transport, const CRegisterTranslatorConfig& configuration,
                             ITranslatorObserver* observer)
{
    if (m_bytes.empty()) return true;
    const std::vector<std::uint8_t> bytes = MergeWithDevice(transport, configuration);
    // Dump and observer come after the write, so they see nothing of a failed one. The observer
    // gets the merged bytes, the dump the queued fields alone.
    if (!transport.Write(m_start, bytes.data(), GetSize(), configuration)) return false;
    if ((transport.GetDumpMask() & CPRICtrlCom::kDumpTranslatorLines) != 0) DumpFields(transport);
    if (observer) observer->OnWritten(static_cast<std::uint32_t>(m_start), bytes.data(), GetSize());
    return true;
}

bool CSendWaitData::Send(CPRICtrlCom& transport, const CRegisterTranslatorConfig& /*configuration*/,
                         ITranslatorObserver* /*observer*/)
{
    if ((transport.GetDumpMask() & CPRICtrlCom::kDumpTranslatorLines) != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "#WAIT:%d\n", static_cast<int>(m_milliseconds));
        WriteDumpLine(transport, line);
    }
    // The wait is logged to the board once it is over, whereas its dump line goes out beforehand.
    BusyWaitMilliseconds(m_milliseconds);
    transport.GetBoard()->LogWait(m_milliseconds);
    return true;
}

}  // namespace reg
