// The 176-byte register record and its item form.
#include <cstring>

#include "RegisterTranslator/IRegisterTranslator.h"

namespace reg {

namespace {

// Record bit n holds attribute kAttributeOfBit[n].
constexpr std::size_t kAttributeOfBit[] = {kReadOnly, kWriteOnly, kHexadecimal, kSigned, kUnsigned, kVisible};
// Record bit n holds auxiliary flag kAuxFlagOfBit[n], so bit 0 carries flag 1 and bit 1 carries
// flag 2.
constexpr std::size_t kAuxFlagOfBit[] = {1, 2};

}  // namespace

// Replaces whatever the list held with one register line per record, item k coming from record k.
// A null array is acceptable only with a count of 0, which the callers check first.
void RecordsToList(const RegisterRecord* records, std::uint32_t count, CRegisterItemList& list)
{
    list.Clear();
    list.Resize(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const RegisterRecord& record = records[k];
        IRegisterItem& item = *list.GetAt(k);
        item.SetKind(kRegisterLine);
        // The caller may have left no NUL in the name field.
        item.SetName(CString(std::string(record.name, strnlen(record.name, RegisterRecord::kNameSize))));
        item.SetValue(record.value);
        item.SetValue2(record.value2);
        for (const RegisterRecord::Portion& source : record.portions) {
            // The first portion of length 0 ends the record's address; portions after it are not
            // looked at.
            if (source.bitLength == 0) break;
            CRegisterAddress portion;
            if (portion.SetAddress(source.address) && portion.SetBitPosition(source.bitPosition)) {
                portion.SetBitLength(source.bitLength);
            }
            item.AddAddress(portion);
        }
        for (std::size_t bit = 0; bit < std::size(kAttributeOfBit); ++bit) {
            // Attributes of 0x5, for example, have bits 0 and 2 set and give the item kReadOnly
            // and kHexadecimal.
            if ((record.attributes >> bit) & 1) item.SetAttribute(kAttributeOfBit[bit]);
        }
        for (std::size_t bit = 0; bit < std::size(kAuxFlagOfBit); ++bit) {
            if ((record.auxFlags >> bit) & 1) item.SetAuxFlag(kAuxFlagOfBit[bit]);
        }
    }
}

// Writes the list's register items to consecutive records and returns how many there were, up to
// the capacity. Other lines and null items take up no record, so a record's index can be lower
// than its item's index in the list.
std::uint32_t ListToRecords(const IRegisterItemList& list, RegisterRecord* records, std::uint32_t capacity)
{
    // Without an array the call only counts. The list's size is then a limit that cannot cut the
    // count short, and the result is the number of records a second call needs.
    if (records == nullptr) capacity = static_cast<std::uint32_t>(list.GetCount());
    std::uint32_t produced = 0;
    for (std::size_t i = 0; i < list.GetCount() && produced < capacity; ++i) {
        const IRegisterItem* item = list.GetAt(i);
        if (item == nullptr || !item->IsRegister()) continue;
        if (records != nullptr) {
            RegisterRecord& record = records[produced];
            const CString name = item->GetName(true);
            // The name must be shorter than the field so that its NUL fits as well. A longer one
            // leaves the field as the caller passed it.
            if (static_cast<std::size_t>(name.GetLength()) < RegisterRecord::kNameSize) {
                std::memcpy(record.name, name.GetString(), static_cast<std::size_t>(name.GetLength()) + 1);
            }
            record.value = item->GetValue();
            record.value2 = item->GetValue2();
            // An item may have more portions than a record can hold; the surplus is not written.
            const std::size_t portions = std::min<std::size_t>(RegisterRecord::kPortionCount, item->GetAddressCount());
            for (std::size_t j = 0; j < portions; ++j) {
                const IRegisterAddress* portion = item->GetAddress(j);
                record.portions[j].bitPosition = portion->GetBitPosition();
                record.portions[j].bitLength = portion->GetBitLength();
                record.portions[j].address = portion->GetAddress();
            }
            for (std::size_t bit = 0; bit < std::size(kAttributeOfBit); ++bit) {
                if (item->TestAttribute(kAttributeOfBit[bit])) record.attributes |= 1u << bit;
            }
            for (std::size_t bit = 0; bit < std::size(kAuxFlagOfBit); ++bit) {
                if (item->TestAuxFlag(kAuxFlagOfBit[bit])) record.auxFlags |= 1u << bit;
            }
        }
        ++produced;
    }
    return produced;
}

}  // namespace reg
