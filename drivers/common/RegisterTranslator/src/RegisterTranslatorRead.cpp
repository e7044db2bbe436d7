// Reading register values back into their items.
#include <map>
#include <set>

#include "RegisterTranslator/RegisterTranslator.h"
#include "regmodel/RegisterItemRules.h"
#include "regmodel/VoltageItem.h"

namespace reg {

namespace {

using ByteCache = std::map<std::uint64_t, std::uint8_t>;

// The client library moves at most this many bytes per transfer.
constexpr std::uint64_t kMaxPiece = CBoardAccessIF::kMaxTransferBytes;

// Write-only registers are left out of a read entirely: they are not fetched, and their flags and
// second value stay as they were.
bool IsReadable(const IRegisterItem& item)
{
    return item.IsRegister() && !item.TestAttribute(kWriteOnly);
}

// Reads `count` bytes at `first` into the cache.
bool ReadIntoCache(CPRICtrlCom& transport, const CRegisterTranslatorConfig& config, std::uint64_t first,
                   std::uint64_t count, ByteCache& cache)
{
    std::vector<std::uint8_t> bytes(count);
    if (!transport.Read(first, bytes.data(), static_cast<std::int32_t>(count), config)) return false;
    for (std::uint64_t b = 0; b < count; ++b) cache[first + b] = bytes[b];
    return true;
}

// The item's uncached bytes: one transfer over their span, or, for a span
// longer than one transfer, runs of consecutive uncached bytes in pieces.
bool FetchItemBytes(CPRICtrlCom& transport, const CRegisterTranslatorConfig& config, const IRegisterItem& item,
                    ByteCache& cache)
{
    // The set sorts the addresses and merges portions that share a byte, so the first and last
    // elements give the span directly.
    std::set<std::uint64_t> missing;
    for (std::size_t j = 0; j < item.GetAddressCount(); ++j) {
        const std::uint64_t key = ByteKey(item, *item.GetAddress(j));
        if (cache.find(key) == cache.end()) missing.insert(key);
    }
    if (missing.empty()) return true;
    const std::uint64_t first = *missing.begin();
    const std::uint64_t span = *missing.rbegin() - first + 1;
    // A short span is read in one go, including bytes nobody asked for: missing bytes 0x10 and
    // 0x14 become one read of 5 bytes. The extra bytes are cached too and can serve later items.
    if (span <= kMaxPiece) return ReadIntoCache(transport, config, first, span, cache);
    auto key = missing.begin();
    while (key != missing.end()) {
        const std::uint64_t start = *key;
        std::uint64_t length = 1;
        // The run stops at the first gap or at the transfer limit. The key then points to the
        // first byte not covered, where the next piece begins.
        for (++key; key != missing.end() && *key == start + length && length < kMaxPiece; ++key) ++length;
        if (!ReadIntoCache(transport, config, start, length, cache)) return false;
    }
    return true;
}

}  // namespace

// Marks all readable items with flag 1, then fetches them in list order and swaps flag 1 for flag
// 2 as each gets its value. When a transfer fails, the items not reached still carry flag 1, which
// shows how far the read came. The byte cache lives for one call, so a later call reads the board
// afresh.
bool CRegisterTranslator::ReadBack(IRegisterItemList& list)
{
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        IRegisterItem* item = list.GetAt(i);
        if (item == nullptr || !IsReadable(*item)) continue;
        item->SetAuxFlag(1);
        item->ResetAuxFlag(2);
    }
    Barrier();
    if (!OpenChecked()) return false;
    ByteCache cache;
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        OnProgress(list.GetCount(), i);
        IRegisterItem* item = list.GetAt(i);
        if (item == nullptr || !IsReadable(*item)) continue;
        if (!FetchItemBytes(*m_transport, m_config, *item, cache)) return false;
        // The first portion supplies the lowest bits. An 8-bit portion reading 0x34 followed by a
        // 4-bit portion reading 0x2 gives 0x34 | (0x2 << 8) = 0x234.
        std::uint32_t value = 0;
        std::uint32_t shift = 0;
        for (std::size_t j = 0; j < item->GetAddressCount(); ++j) {
            const IRegisterAddress& portion = *item->GetAddress(j);
            const auto found = cache.find(ByteKey(*item, portion));
            const std::uint32_t byte = found == cache.end() ? 0 : found->second;
            const std::uint32_t bits = (byte & FieldMask(portion)) >> (portion.GetBitPosition() & 7);
            // Shifting a 32-bit value by 32 or more is undefined, so portions beyond bit 31 add
            // nothing.
            if (shift < 32) value |= bits << shift;
            shift += portion.GetBitLength();
        }
        const IVoltageItem* voltage = VoltageRegisterOf(item);
        if (voltage != nullptr) {
            double volts = CodeToVolts(*voltage, value);
            const std::uint32_t channel = voltage->GetChannelIndex();
            // A channel outside the table has no calibration.
            if (m_adjuster->m_valid && channel < CVoltageUnitAdjuster::kEntryCount) {
                const CalibrationEntry& entry = m_adjuster->m_entries[channel];
                // A slope of 1.01 and an offset of 0.02 turn 1.5 V into 1.535 V. The corrected
                // voltage is then converted back, so the item receives a code as other registers
                // do.
                volts = volts * entry.slope + entry.offset;
            }
            value = static_cast<std::uint32_t>(VoltsToCode(*voltage, volts));
        }
        // The result goes into the second value; the value to be sent is left alone.
        item->SetValue2(value);
        item->ResetAuxFlag(1);
        item->SetAuxFlag(2);
    }
    return true;
}

bool CRegisterTranslator::ReadDefinition(std::int32_t slot)
{
    CRegisterItemList* list = Slot(kDefinitionTable, slot);
    return list != nullptr && ReadBack(*list);
}

bool CRegisterTranslator::ReadRecords(RegisterRecord* records, std::uint32_t count)
{
    if (records == nullptr && count != 0) return false;
    CRegisterItemList list;
    RecordsToList(records, count, list);
    const bool result = ReadBack(list);
    // The records are written back after a failed read too, so the caller gets the values of the
    // items read before the failure.
    ListToRecords(list, records, count);
    return result;
}

bool CRegisterTranslator::ReadList(IRegisterItemList* list)
{
    return list != nullptr && ReadBack(*list);
}

bool CRegisterTranslator::ReadItem(IRegisterItem* item)
{
    if (item == nullptr) return false;
    CRegisterItemHandleList handles;
    handles.Add(item);
    return ReadList(&handles);
}

}  // namespace reg
