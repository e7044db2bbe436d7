// Sending register items: the sequential and the grouped send.
#include <mutex>
#include <unordered_map>

#include "RegisterTranslator/RegisterTranslator.h"
#include "regmodel/DefinitionFile.h"
#include "regmodel/ElapsedTimer.h"
#include "regmodel/RegisterItemRules.h"
#include "regmodel/ResourceText.h"
#include "regmodel/VoltageItem.h"
#include "winlayer/ModuleStrings.h"

namespace reg {

namespace {

// A group is address bits 8 to 23: 0x01234567 falls into group 0x234500. The device waits and the
// grouped queues are keyed by this masked, unshifted form.
constexpr std::uint64_t kGroupMask = 0xFFFF00;

std::uint64_t GroupOf(std::uint64_t address)
{
    return address & kGroupMask;
}

bool IsSendable(const IRegisterItem& item)
{
    return item.IsRegister() && !item.TestAttribute(kReadOnly);
}

// The device wait on leaving a group.
void WaitLeavingGroup(const CRegisterTranslatorConfig& config, std::uint64_t group)
{
    if (const WaitEntry* entry = config.FindDevWait(static_cast<std::uint32_t>(group))) {
        // Only the entry's second wait is used here; a group without an entry causes no delay.
        BusyWaitMilliseconds(entry->second);
    }
}

// The portion's bits over the bits composed so far for that byte, which the
// byte map then holds.
std::uint8_t ComposeByte(CSendRegisterData::ByteMap& bytes, std::uint64_t key, std::uint8_t mask, std::uint8_t part)
{
    std::uint32_t& known = bytes[key];
    // With 0xA5 known, a mask of 0x0F and a part of 0x03 give 0xA3. A byte not seen before starts
    // as 0, because the map creates it on access.
    known = (part | (~mask & known)) & 0xFF;
    return static_cast<std::uint8_t>(known);
}

// Registers and address-high lines end a run of wait lines.
bool StartsNextGroupRun(const IRegisterItem* item)
{
    if (item == nullptr) return false;
    const std::uint32_t kind = item->GetKind();
    return kind == kRegisterLine || kind == kVoltageRegisterLine || kind == kAddressHighLine;
}

// The index of the last wait line in (after, before), or `before` when none.
std::size_t LastWaitBefore(const IRegisterItemList& list, std::size_t after, std::size_t before)
{
    // The test runs before the decrement, so w goes from before - 1 down to after + 1 and neither
    // end of the range is examined.
    for (std::size_t w = before; w-- > after + 1;) {
        const IRegisterItem* line = list.GetAt(w);
        if (line != nullptr && line->GetKind() == kWaitLine) return w;
    }
    return before;
}

}  // namespace

// The board check decides the result, and a failure is reported to the observer here, so callers
// simply give up.
bool CRegisterTranslator::OpenChecked()
{
    m_transport->EnsureOpen();
    if (m_transport->GetBoard()->CheckBoard()) return true;
    OnMessage(kBoardMessage, "", kErrorStyle);
    return false;
}

// Turns a voltage register's code into volts, checks the range and writes the resulting code back
// to value. Other items pass through unchanged with true. False means that the user was asked
// about an out-of-range voltage and did not answer yes.
bool CRegisterTranslator::VoltageValue(IRegisterItem& item, std::uint32_t& value, bool& calibrationLoaded,
                                       bool recordRequest, bool ask)
{
    IVoltageItem* voltage = VoltageRegisterOf(&item);
    if (voltage == nullptr) return true;
    // The flag belongs to the calling send, so calibration is loaded once per send, at its first
    // voltage register. A send without voltage registers does not load it.
    if (!calibrationLoaded) {
        m_adjuster->m_valid = m_adjuster->Load(m_config);
        calibrationLoaded = true;
    }
    double volts = CodeToVolts(*voltage, value);
    // Stored ahead of the range check, so the item keeps the voltage its own code asked for.
    if (recordRequest) voltage->SetVoltageA(volts);
    const bool inRange = CheckVoltageRange(*voltage, volts, *m_adjuster);
    if (ask && !inRange) {
        const CString text = FormatResourceText(winlayer::kVoltageOutOfRange, voltage->GetName().GetString(), volts,
                                                voltage->GetMinimum(), voltage->GetMaximum());
        if (OnMessage(kVoltageRangeMessage, text, kQuestionStyle) != kAnswerYes) return false;
    }
    value = static_cast<std::uint32_t>(VoltsToCode(*voltage, volts));
    return true;
}

bool CRegisterTranslator::ValueToSend(IRegisterItem& item, std::uint32_t& value, bool& calibrationLoaded,
                                      bool recordRequest)
{
    value = item.GetValue();
    // When the request is recorded, CheckValue gets the item's original value beside the converted
    // one; otherwise it gets the converted value twice.
    const std::uint32_t shown = recordRequest ? item.GetValue() : value;
    if (!VoltageValue(item, value, calibrationLoaded, recordRequest, true)) return false;
    return CheckValue(item, recordRequest ? shown : value, value);
}

// Splits the value over the item's portions and adds them to the current entry. When the entry
// refuses a byte, the close callback queues it and puts a new one in its place through the
// reference, and the byte is added there.
void CRegisterTranslator::QueueItemBytes(IRegisterItem& item, std::uint32_t value, CSendRegisterData::ByteMap& bytes,
                                         std::shared_ptr<CSendRegisterData>& entry,
                                         const std::function<void(std::shared_ptr<CSendRegisterData>&)>& close)
{
    for (std::size_t j = 0; j < item.GetAddressCount(); ++j) {
        const IRegisterAddress& portion = *item.GetAddress(j);
        const std::uint64_t key = ByteKey(item, portion);
        const std::uint8_t mask = FieldMask(portion);
        const std::uint8_t part = ExtractPortion(item, value, j);
        if (entry->AddByte(key, mask, ComposeByte(bytes, key, mask, part), j != 0)) continue;
        bytes[key] = part;
        close(entry);
        entry->AddByte(key, mask, part, j != 0);
    }
}

// Queues the entry between its VKR waits, leaving out waits of 0. With the default list, an entry
// at 0x015004 is followed by a wait of 3 and has none in front.
void CRegisterTranslator::AppendWithVkrWaits(const std::shared_ptr<CSendRegisterData>& entry, Queue& queue) const
{
    std::uint32_t before = 0;
    std::uint32_t after = 0;
    const bool found = m_config.FindVkrWait(static_cast<std::uint32_t>(entry->GetStartAddress()), &before, &after);
    if (found && before != 0) queue.push_back(std::make_shared<CSendWaitData>(before));
    queue.push_back(entry);
    if (found && after != 0) queue.push_back(std::make_shared<CSendWaitData>(after));
}

bool CRegisterTranslator::SendEntry(CSendRegisterData& entry, std::uint64_t total, std::uint64_t done)
{
    OnProgress(total, done);
    if (entry.Send(*m_transport, m_config, m_observer)) return true;
    OnMessage(kWriteFailedMessage, "", kErrorStyle);
    return false;
}

// Builds the complete queue in list order first and sends it afterwards, so a value refused on the
// way returns before anything is transferred.
bool CRegisterTranslator::SendSequential(IRegisterItemList& list)
{
    Barrier();
    CSendRegisterData::ByteMap bytes;
    Queue queue;
    auto entry = std::make_shared<CSendRegisterData>();
    std::size_t filled = 0;
    bool calibrationLoaded = false;
    const auto flush = [&](std::shared_ptr<CSendRegisterData>& current) {
        // Consecutive wait lines flush with nothing collected, and an empty entry must not reach
        // the queue.
        if (current->GetSize() == 0) return;
        AppendWithVkrWaits(current, queue);
        current = std::make_shared<CSendRegisterData>();
    };
    const std::size_t count = list.GetCount();
    // The loop runs one step past the end. That extra step is treated like an address-high line
    // and closes the last entry.
    for (std::size_t i = 0; i <= count; ++i) {
        IRegisterItem* item = i < count ? list.GetAt(i) : nullptr;
        if (i == count || (item != nullptr && item->GetKind() == kAddressHighLine)) {
            flush(entry);
            // Filling waits until a run ends, because only then does the byte map hold the bits of
            // all its items. The filled counter keeps earlier runs from being filled again with
            // later values.
            for (std::size_t k = filled; k < queue.size(); ++k) queue[k]->FillUnmaskedBits(bytes);
            filled = queue.size();
            continue;
        }
        if (item == nullptr) continue;
        if (item->GetKind() == kWaitLine) {
            // The open entry has to be queued ahead of the wait, or registers listed before the
            // wait would go out after it.
            flush(entry);
            queue.push_back(std::make_shared<CSendWaitData>(item->GetValue()));
            continue;
        }
        if (!IsSendable(*item)) continue;
        std::uint32_t value = 0;
        if (!ValueToSend(*item, value, calibrationLoaded, true)) return false;
        QueueItemBytes(*item, value, bytes, entry, flush);
    }

    bool groupOpen = false;
    // Below mode 3 the board is checked, and the device waited for, on each change of group. From
    // mode 3 on, the board is opened and checked once for the whole queue.
    const bool perGroup = m_config.send_mode < 3;
    if (!perGroup && !OpenChecked()) return false;
    std::uint64_t group = 0;
    for (std::size_t k = 0; k < queue.size(); ++k) {
        const std::uint64_t entryGroup = GroupOf(queue[k]->GetStartAddress());
        if (perGroup && entryGroup != group) {
            // This wait belongs to the group just finished, so it must run before group takes its
            // new value.
            if (groupOpen) WaitLeavingGroup(m_config, group);
            if (!OpenChecked()) return false;
            groupOpen = true;
            group = entryGroup;
            m_transport->WaitDevice(static_cast<std::uint32_t>(group), m_config);
        }
        if (!SendEntry(*queue[k], queue.size(), k + 1)) return false;
    }
    return true;
}

// Works in three passes: check all values and compose their bytes, sort the entries into one queue
// per group, then send group by group. Groups go out in order of first appearance, so registers
// A1, B1, A2 are sent as A1, A2, B1. List order is kept only within a group.
bool CRegisterTranslator::SendGrouped(IRegisterItemList& list)
{
    Barrier();
    CSendRegisterData::ByteMap bytes;
    bool calibrationLoaded = false;
    const std::size_t count = list.GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        IRegisterItem* item = list.GetAt(i);
        if (item == nullptr || !IsSendable(*item)) continue;
        std::uint32_t value = 0;
        // All questions to the user are asked in this pass, so a refusal ends the send before
        // anything is queued.
        if (!ValueToSend(*item, value, calibrationLoaded, false)) return false;
        for (std::size_t j = 0; j < item->GetAddressCount(); ++j) {
            const IRegisterAddress& portion = *item->GetAddress(j);
            ComposeByte(bytes, portion.GetAddress(), FieldMask(portion), ExtractPortion(*item, value, j));
        }
    }

    std::unordered_map<std::uint64_t, Queue> groups;
    // The hash map has no useful order, so the order of first appearance is kept separately.
    std::vector<std::uint64_t> order;
    std::uint32_t pending = 0;
    std::uint64_t registers = 0;
    const auto close = [&](std::shared_ptr<CSendRegisterData>& current) {
        const std::uint64_t group = GroupOf(current->GetStartAddress());
        if (groups.find(group) == groups.end()) order.push_back(group);
        Queue& queue = groups[group];
        if (pending != 0) queue.push_back(std::make_shared<CSendWaitData>(pending));
        // A pending wait is used up by the first entry closed after it; without the reset it would
        // be repeated ahead of every later one.
        pending = 0;
        AppendWithVkrWaits(current, queue);
        ++registers;
        current = std::make_shared<CSendRegisterData>();
    };
    auto entry = std::make_shared<CSendRegisterData>();
    for (std::size_t i = 0; i < count; ++i) {
        IRegisterItem* item = list.GetAt(i);
        if (item == nullptr) continue;
        if (!IsSendable(*item)) {
            // Each wait line replaces the one before, so the last in a run is the one left for the
            // next register. The earlier ones were queued when the register in front of them was
            // handled.
            if (item->GetKind() == kWaitLine) pending = item->GetValue();
            continue;
        }
        std::uint32_t value = item->GetValue();
        // The result can be ignored, since without asking the function returns true in every case.
        // The conversion is repeated because value starts again from the item, and this time the
        // requested voltage is recorded.
        VoltageValue(*item, value, calibrationLoaded, true, false);
        QueueItemBytes(*item, value, bytes, entry, close);
        // Taken before closing, because close leaves an empty entry behind and the wait lines
        // below still need this register's group.
        const std::uint64_t group = GroupOf(entry->GetStartAddress());
        close(entry);
        // Wait lines up to the next register or address-high line join this
        // group, except the last one, which the loop leaves pending for the
        // next register's group.
        std::size_t next = i + 1;
        while (next < count && !StartsNextGroupRun(list.GetAt(next))) ++next;
        // For register, wait 5, wait 7, register, next is 3 and end is 2: the 5 joins the first
        // group and the 7 stays pending for the second register. At the end of the list no
        // register follows, so all remaining waits join this group.
        const std::size_t end = next < count ? LastWaitBefore(list, i, next) : next;
        for (std::size_t w = i + 1; w < end; ++w) {
            const IRegisterItem* line = list.GetAt(w);
            if (line != nullptr && line->GetKind() == kWaitLine && line->GetValue() != 0) {
                groups[group].push_back(std::make_shared<CSendWaitData>(line->GetValue()));
            }
        }
    }

    bool groupOpen = false;
    const bool perGroup = m_config.send_mode < 3;
    if (!perGroup && !OpenChecked()) return false;
    std::uint64_t sent = 0;
    for (std::size_t g = 0; g < order.size(); ++g) {
        if (perGroup) {
            if (groupOpen) WaitLeavingGroup(m_config, order[g - 1]);
            if (!OpenChecked()) return false;
            groupOpen = true;
        }
        // Unlike in SendSequential, the device is waited for ahead of every group, whatever the
        // send mode.
        m_transport->WaitDevice(static_cast<std::uint32_t>(order[g]), m_config);
        for (const auto& queued : groups[order[g]]) {
            if (!SendEntry(*queued, registers, ++sent)) return false;
        }
    }
    return true;
}

// Here the configuration chooses between the two kinds of send; SendRecords and SendList leave
// that choice to the caller.
bool CRegisterTranslator::SendDefinition(std::int32_t slot)
{
    CRegisterItemList* list = Slot(kDefinitionTable, slot);
    if (list == nullptr) return false;
    return m_config.sequential != 0 ? SendSequential(*list) : SendGrouped(*list);
}

bool CRegisterTranslator::SendRecords(const RegisterRecord* records, std::uint32_t count, bool sequential)
{
    // A null array is accepted only with a count of 0, which sends an empty list.
    if (records == nullptr && count != 0) return false;
    CRegisterItemList list;
    RecordsToList(records, count, list);
    return sequential ? SendSequential(list) : SendGrouped(list);
}

bool CRegisterTranslator::SendList(IRegisterItemList* list, bool sequential)
{
    if (list == nullptr) return false;
    return sequential ? SendSequential(*list) : SendGrouped(*list);
}

// Wraps the item in a list of one and sends it sequentially, whatever the configuration says.
bool CRegisterTranslator::SendItem(IRegisterItem* item)
{
    if (item == nullptr) return false;
    CRegisterItemHandleList handles;
    handles.Add(item);
    return SendList(&handles, true);
}

}  // namespace reg
