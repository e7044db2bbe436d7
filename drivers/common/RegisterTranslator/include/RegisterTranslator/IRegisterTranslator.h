/*
 * Register values reach a board through one abstract engine, either as flat packed records or as
 * register item lists. A definition file is first loaded into a numbered slot of a table; sending,
 * reading and checking then name that slot, so loading comes first. Two free functions convert
 * between the record and list forms.
 */
#pragma once

#include <cstdint>

#include "regmodel/RegisterItem.h"
#include "regmodel/RegisterItemList.h"
#include "regmodel/TranslatorObserver.h"

namespace reg {

// A register as callers hand it in and get it out: 176 bytes, little-endian.
#pragma pack(push, 1)
struct RegisterRecord
{
    struct Portion
    {
        std::uint8_t bitPosition;
        // A register that uses all four portions has no ending entry, so a loop must also stop at
        // kPortionCount.
        std::uint8_t bitLength;  // 0 ends the list
        // Packing adds no padding, so these two bytes are what keeps address at offset 4 and a
        // portion at 8 bytes.
        std::uint8_t reserved[2];
        std::uint32_t address;
    };
    static constexpr std::size_t kNameSize = 128;
    static constexpr std::size_t kPortionCount = 4;

    char name[kNameSize];
    std::uint32_t value;
    std::uint32_t value2;
    Portion portions[kPortionCount];
    // The first two are swapped: attributes 1 and 3 together are bits 1 and 2, the value 6.
    std::uint32_t attributes;  // bits 0..5: attributes 2, 1, 3, 4, 5, 6
    std::uint32_t auxFlags;    // bits 0, 1: auxiliary flags 1, 2
};
#pragma pack(pop)
// 128 name bytes, 8 for the two values, 4 portions of 8 bytes and 8 for the two flag words: 128 +
// 8 + 32 + 8 = 176.
static_assert(sizeof(RegisterRecord) == 176);

// The table selector of the table operations.
inline constexpr std::uint8_t kInformationTable = 1;
inline constexpr std::uint8_t kDefinitionTable = 0;

// The register send engine of the capture drivers. Operations keep their
// order; slot numbers are signed.
class IRegisterTranslator
{
public:
    // The same object the definition file reader and writer report to.
    using IObserver = ITranslatorObserver;

    // Code built against this header calls virtual functions by their position, so inserting or
    // moving one would make such callers reach the wrong operation until rebuilt.
    virtual void Release() = 0;
    virtual bool LoadConfig(const char* path) = 0;
    virtual bool SetSetting(const char* key, const char* operation, const char* value) = 0;
    virtual std::int32_t GetSetting(const char* key, const char* operation, char* buffer, std::int32_t size) = 0;
    // Set before LoadDefinition if the file reader's messages are to reach it. The pointer may
    // name an object on the caller's stack, so an implementation must not delete it.
    virtual void SetObserver(IObserver* observer) = 0;
    virtual bool LoadDefinition(const char* path, std::uint8_t table, std::int32_t slot) = 0;
    virtual bool SaveInfo(const char* path) = 0;
    virtual IRegisterItemList* GetDefinition(std::uint8_t ignored, std::int32_t slot) = 0;
    virtual IRegisterItemList* GetList(std::uint8_t table, std::int32_t slot) = 0;
    virtual void ClearTable(std::uint8_t table) = 0;
    virtual std::uint32_t GetTableSize(std::uint8_t table) = 0;
    virtual std::int32_t FindInfoSlot(std::uint8_t ignored, const char* name, std::uint32_t number) = 0;
    virtual bool CheckList(IRegisterItemList* list) = 0;
    virtual bool CheckItem(IRegisterItem* item) = 0;
    virtual bool CheckDefinition(std::int32_t slot) = 0;
    virtual bool SendDefinition(std::int32_t slot) = 0;
    // Here the caller picks the order per call, while SendDefinition has no such argument and
    // follows the "seaquential" setting.
    virtual bool SendRecords(const RegisterRecord* records, std::uint32_t count, bool sequential) = 0;
    virtual bool SendList(IRegisterItemList* list, bool sequential) = 0;
    virtual bool SendItem(IRegisterItem* item) = 0;
    virtual bool ReadDefinition(std::int32_t slot) = 0;
    // Unlike SendRecords, the array is not const, because the values read go back into the
    // caller's records.
    virtual bool ReadRecords(RegisterRecord* records, std::uint32_t count) = 0;
    virtual bool ReadList(IRegisterItemList* list) = 0;
    virtual bool ReadItem(IRegisterItem* item) = 0;
    virtual bool SendVoltages(IRegisterItemList* list) = 0;
    virtual bool SendVoltage(IRegisterItem* item) = 0;
    virtual bool MeasureVoltageList(IRegisterItemList* list, std::uint32_t samples, std::uint32_t statistic,
                                    std::uint32_t interval) = 0;
    virtual bool MeasureVoltage(IRegisterItem* item, std::uint32_t samples, std::uint32_t statistic,
                                std::uint32_t interval) = 0;
    virtual bool MeasureMonitorList(IRegisterItemList* list, std::uint32_t samples, std::uint32_t statistic,
                                    std::uint32_t interval, std::uint8_t range) = 0;
    virtual bool MeasureMonitor(IRegisterItem* item, std::uint32_t samples, std::uint32_t statistic,
                                std::uint32_t interval, std::uint8_t range) = 0;
    virtual std::uint32_t ExportRecords(RegisterRecord* records, std::uint32_t capacity, std::int32_t slot) = 0;
    virtual ~IRegisterTranslator() = default;
};

// Items of records (kind 1) and records of the register items of a list.
void RecordsToList(const RegisterRecord* records, std::uint32_t count, CRegisterItemList& list);
// Accepts the abstract list, so what GetDefinition or GetList returns can be passed once checked
// for null.
std::uint32_t ListToRecords(const IRegisterItemList& list, RegisterRecord* records, std::uint32_t capacity);

}  // namespace reg
