// The translator's settings, tables, address indexes and value check.
#include <cstring>
#include <mutex>
#include <new>

#include "RegisterTranslator/RegisterTranslator.h"
#include "regmodel/DefinitionFile.h"
#include "regmodel/RegisterItemRules.h"
#include "regmodel/ResourceText.h"
#include "tq/win32/numbers.h"
#include "winlayer/ModuleStrings.h"

namespace reg {

namespace {

using SetHandler = bool (CRegisterTranslatorConfig::*)(const char*, const char*);

// Ties a key and an operation name to a member function of the settings object. SetSetting calls
// the matched function through the pointer on m_config, so a new operation needs a row here and a
// method of the same signature.
struct SetRow
{
    const char* key;
    const char* operation;
    SetHandler handler;
};

// The spellings are part of the interface: keys are compared character for character, so a caller
// must pass "serial_spped" and "seaquential" exactly as they stand here.
constexpr const char* kKeys[] = {"serial_spped", "send_mode", "seaquential", "dev_wait", "usb_wait", "vkr_wait"};

// Key by key, each with "set", "add" and "del".
const std::vector<SetRow>& SetRows()
{
    // Built once, on the first call, by an initialization the language makes thread-safe; 6 keys
    // with 3 operations give 18 rows.
    static const std::vector<SetRow> rows = [] {
        std::vector<SetRow> table;
        for (const char* key : kKeys) {
            table.push_back({key, "set", &CRegisterTranslatorConfig::SetValue});
            table.push_back({key, "add", &CRegisterTranslatorConfig::AddValue});
            table.push_back({key, "del", &CRegisterTranslatorConfig::DeleteValues});
        }
        return table;
    }();
    return rows;
}

// A null first argument matches nothing, so callers may pass a null key or operation. The second
// argument comes from the tables and must not be null.
bool Same(const char* a, const char* b)
{
    return a != nullptr && std::strcmp(a, b) == 0;
}

// The address index key: bits 24..31 of the address drop out.
std::uint32_t IndexKey(std::uint32_t address, std::uint8_t bitPosition)
{
    // The shift leaves the low byte free for the bit position, so the two cannot mix: address
    // 0x00B00110 with bit 3 gives 0xB0011003. Address 0x12B00110 with bit 3 gives the same key.
    return static_cast<std::uint32_t>(address << 8) + bitPosition;
}

}  // namespace

// Joins slave and address in one 64-bit key, the slave above bit 31, so that equal addresses on
// different slaves stay apart. The slave is widened before the shift because a 32-bit value cannot
// be shifted by 32.
std::uint64_t ByteKey(const IRegisterItem& item, const IRegisterAddress& portion)
{
    return std::uint64_t{item.GetSlaveAddress()} << 32 | portion.GetAddress();
}

// Serves both as a filter and as an accessor: a null item or one of another kind gives null, and
// the send and measuring methods then skip or refuse the item.
IVoltageItem* VoltageRegisterOf(IRegisterItem* item)
{
    return item != nullptr && item->GetKind() == kVoltageRegisterLine ? item->GetVoltageItem() : nullptr;
}

CRegisterTranslator::CRegisterTranslator(CPRICtrlCom* transport, CVoltageUnitAdjuster* adjuster)
    : m_config(transport->GetConfig()), m_transport(transport), m_adjuster(adjuster)
{
}

CRegisterTranslator::~CRegisterTranslator() = default;

// The object destroys itself, so it must have been created with new, and no member may be touched
// after this call.
void CRegisterTranslator::Release()
{
    delete this;
}

bool CRegisterTranslator::LoadConfig(const char* path)
{
    // Memory that runs out while the settings are read fails this load.
    try {
        return m_config.Load(path);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A null or unknown key or operation finds no row and gives false; otherwise the result is the one
// of the settings method.
bool CRegisterTranslator::SetSetting(const char* key, const char* operation, const char* value)
{
    for (const SetRow& row : SetRows()) {
        if (Same(key, row.key) && Same(operation, row.operation)) return (m_config.*row.handler)(key, value);
    }
    return false;
}

// For a known key, "get" reads entry 0 and "num" returns the number of values. Any other operation
// is read as a decimal index, so "2" asks for index 2, and a null operation or text without digits
// means index 0.
std::int32_t CRegisterTranslator::GetSetting(const char* key, const char* operation, char* buffer, std::int32_t size)
{
    for (const char* known : kKeys) {
        if (!Same(key, known)) continue;
        if (Same(operation, "get")) return m_config.GetValueText(key, buffer, size, 0);
        if (Same(operation, "num")) return static_cast<std::int32_t>(m_config.GetValueCount(key));
    }
    const auto index = static_cast<std::int32_t>(tq::win32::strtoul32(operation ? operation : "", nullptr, 10));
    // A number of 2147483648 or more turns negative in the cast and is refused here.
    if (index < 0) return -1;
    return m_config.GetValueText(key, buffer, size, index);
}

// Any table number other than kInformationTable selects the definitions. Indexes decides the same
// way, and the two must agree, since a slot number is used in both vectors.
std::vector<CRegisterItemList>& CRegisterTranslator::Table(std::uint8_t table)
{
    return table == kInformationTable ? m_information : m_definitions;
}

std::vector<CRegisterTranslator::AddressIndex>& CRegisterTranslator::Indexes(std::uint8_t table)
{
    return table == kInformationTable ? m_informationIndexes : m_definitionIndexes;
}

// Returns null for a negative slot or one past the end. The pointer leads into the vector, so it
// is invalid once LoadDefinition grows that table or ClearTable empties it.
CRegisterItemList* CRegisterTranslator::Slot(std::uint8_t table, std::int32_t slot)
{
    auto& lists = Table(table);
    if (slot < 0 || static_cast<std::size_t>(slot) >= lists.size()) return nullptr;
    return &lists[static_cast<std::size_t>(slot)];
}

// A later item with the same key replaces the earlier one, so a lookup finds the last item of the
// list that uses the address and bit.
void CRegisterTranslator::IndexPortion(AddressIndex& index, std::uint32_t address, std::uint8_t bitPosition,
                                       std::int32_t item)
{
    index[IndexKey(address, bitPosition)] = item;
}

// Reads a file into one slot and then rebuilds that slot's index from the list. Loading slot 3
// into an empty table creates four lists and four indexes, of which slots 0 to 2 stay empty.
bool CRegisterTranslator::LoadDefinition(const char* path, std::uint8_t table, std::int32_t slot)
{
    if (slot < 0) return false;
    auto& lists = Table(table);
    auto& indexes = Indexes(table);
    if (static_cast<std::size_t>(slot) >= lists.size()) {
        lists.resize(static_cast<std::size_t>(slot) + 1);
        indexes.resize(static_cast<std::size_t>(slot) + 1);
    }
    CRegisterItemList& list = lists[static_cast<std::size_t>(slot)];
    if (!ReadDefinitionFile(m_transport->GetDefaultSlave(), path, list, m_observer)) return false;
    AddressIndex& index = indexes[static_cast<std::size_t>(slot)];
    // Entries of an earlier load hold positions in the former list, so they must go before the new
    // ones are added.
    index.clear();
    for (std::size_t k = 0; k < list.GetCount(); ++k) {
        const IRegisterItem* item = list.GetAt(k);
        for (std::size_t j = 0; j < item->GetAddressCount(); ++j) {
            const IRegisterAddress* portion = item->GetAddress(j);
            // Each address portion of an item leads to the item's position k, so an item spread
            // over several addresses is found through any of its portions.
            IndexPortion(index, portion->GetAddress(), portion->GetBitPosition(), static_cast<std::int32_t>(k));
        }
    }
    return true;
}

bool CRegisterTranslator::SaveInfo(const char* path)
{
    const CRegisterItemList* list = Slot(kInformationTable, 0);
    return list != nullptr && WriteDefinitionFile(path, *list, m_observer);
}

IRegisterItemList* CRegisterTranslator::GetDefinition(std::uint8_t /*ignored*/, std::int32_t slot)
{
    return Slot(kDefinitionTable, slot);
}

IRegisterItemList* CRegisterTranslator::GetList(std::uint8_t table, std::int32_t slot)
{
    return Slot(table, slot);
}

void CRegisterTranslator::ClearTable(std::uint8_t table)
{
    if (Table(table).empty()) return;
    Table(table).clear();
    Indexes(table).clear();
}

std::uint32_t CRegisterTranslator::GetTableSize(std::uint8_t table)
{
    return table == kInformationTable ? static_cast<std::uint32_t>(m_information.size()) : 1;
}

// Address and bit position must be those of an indexed portion; a bit in the middle of a field
// finds nothing. Slot has already bounded the slot number, and lists and indexes grow and clear
// together, so it also fits the index vector.
IRegisterItem* CRegisterTranslator::FindItem(std::uint8_t table, std::uint32_t address, std::uint8_t bitPosition,
                                             std::int32_t slot)
{
    CRegisterItemList* list = Slot(table, slot);
    if (list == nullptr) return nullptr;
    const AddressIndex& index = Indexes(table)[static_cast<std::size_t>(slot)];
    const auto found = index.find(IndexKey(address, bitPosition));
    return found == index.end() ? nullptr : list->GetAt(static_cast<std::size_t>(found->second));
}

// The outcome of the open is judged by CheckBoard alone; a failure is reported to the observer
// before false is returned.
bool CRegisterTranslator::EnsureBoardOpen()
{
    m_transport->EnsureOpen();
    if (m_transport->GetBoard()->CheckBoard()) return true;
    OnMessage(kBoardMessage, "", kErrorStyle);
    return false;
}

bool CRegisterTranslator::CheckItemValue(IRegisterItem* item)
{
    return item == nullptr || !item->IsRegister() || CheckValue(*item, item->GetValue(), item->GetValue());
}

// A null or empty list passes without the board being opened. The check ends at the first value
// that does not fit, so one call reports at most one such value.
bool CRegisterTranslator::CheckList(IRegisterItemList* list)
{
    if (list == nullptr || list->IsEmpty()) return true;
    if (!EnsureBoardOpen()) return false;
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        if (!CheckItemValue(list->GetAt(i))) return false;
    }
    return true;
}

// Tests value but prints shownValue, so the message can show a number other than the tested one.
// Fields of 32 bits or more pass at once, since a 32-bit value cannot exceed them.
bool CRegisterTranslator::CheckValue(IRegisterItem& item, std::uint32_t shownValue, std::uint32_t value)
{
    if (TotalBitLength(item) >= 32 || ValueFits(item, value)) return true;
    const CString text = FormatResourceText(winlayer::kValueExceedsRange, item.GetName(false).GetString(), shownValue,
                                            FormatAddressText(item, CString()).GetString());
    OnMessage(kValueRangeMessage, text, kErrorStyle);
    return false;
}

bool CRegisterTranslator::CheckItem(IRegisterItem* item)
{
    // As a list of one, without building the list.
    if (item == nullptr) return true;
    return EnsureBoardOpen() && CheckItemValue(item);
}

// An absent slot fails here, although CheckList itself accepts a null list.
bool CRegisterTranslator::CheckDefinition(std::int32_t slot)
{
    CRegisterItemList* list = Slot(kDefinitionTable, slot);
    return list != nullptr && CheckList(list);
}

std::uint32_t CRegisterTranslator::ExportRecords(RegisterRecord* records, std::uint32_t capacity, std::int32_t slot)
{
    const CRegisterItemList* list = Slot(kDefinitionTable, slot);
    return list == nullptr ? 0 : ListToRecords(*list, records, capacity);
}

void CRegisterTranslator::OnProgress(std::uint64_t total, std::uint64_t done)
{
    if (m_observer) m_observer->OnProgress(total, done);
}

void CRegisterTranslator::OnWritten(std::uint32_t startAddress, const std::uint8_t* bytes, std::uint32_t count)
{
    if (m_observer) m_observer->OnWritten(startAddress, bytes, count);
}

// Without an observer the answer is 0, which callers cannot tell from an observer that returns 0.
std::int32_t CRegisterTranslator::OnMessage(std::int32_t kind, const char* text, std::uint32_t style)
{
    return m_observer ? m_observer->OnMessage(kind, text, style | kTopmostStyle) : 0;
}

// Takes the transfer lock and drops it at once. This waits for the transfer in progress to end but
// does not keep a later one from starting.
void CRegisterTranslator::Barrier()
{
    std::lock_guard lock(m_transport->GetTransferLock());
}

}  // namespace reg
