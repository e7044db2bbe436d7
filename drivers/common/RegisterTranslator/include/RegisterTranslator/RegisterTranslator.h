#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "RegisterTranslator/IRegisterTranslator.h"
#include "RegisterTranslator/PRICtrlCom.h"
#include "RegisterTranslator/RegisterTranslatorConfig.h"
#include "RegisterTranslator/SendQueue.h"
#include "regmodel/VoltageUnitAdjuster.h"

namespace reg {

// Kinds of the translator's own messages.
enum TranslatorMessageKind : std::int32_t
{
    kBoardMessage = 0,
    kWriteFailedMessage = 4,
    kSampleFailedMessage = 5,
    kValueRangeMessage = 6,
    kVoltageRangeMessage = 7,
};
// Message-box styles: error, question, topmost.
inline constexpr std::uint32_t kErrorStyle = 0x10;
inline constexpr std::uint32_t kQuestionStyle = 0x24;
inline constexpr std::uint32_t kTopmostStyle = 0x40000;
inline constexpr std::int32_t kAnswerYes = 6;

class CRegisterTranslator : public IRegisterTranslator, private IRegisterTranslator::IObserver
{
public:
    CRegisterTranslator(CPRICtrlCom* transport, CVoltageUnitAdjuster* adjuster);
    ~CRegisterTranslator() override;

    void Release() override;
    bool LoadConfig(const char* path) override;
    bool SetSetting(const char* key, const char* operation, const char* value) override;
    std::int32_t GetSetting(const char* key, const char* operation, char* buffer, std::int32_t size) override;
    void SetObserver(IObserver* observer) override { m_observer = observer; }
    bool LoadDefinition(const char* path, std::uint8_t table, std::int32_t slot) override;
    bool SaveInfo(const char* path) override;
    IRegisterItemList* GetDefinition(std::uint8_t ignored, std::int32_t slot) override;
    IRegisterItemList* GetList(std::uint8_t table, std::int32_t slot) override;
    void ClearTable(std::uint8_t table) override;
    std::uint32_t GetTableSize(std::uint8_t table) override;
    std::int32_t FindInfoSlot(std::uint8_t ignored, const char* name, std::uint32_t number) override;
    bool CheckList(IRegisterItemList* list) override;
    bool CheckItem(IRegisterItem* item) override;
    bool CheckDefinition(std::int32_t slot) override;
    bool SendDefinition(std::int32_t slot) override;
    bool SendRecords(const RegisterRecord* records, std::uint32_t count, bool sequential) override;
    bool SendList(IRegisterItemList* list, bool sequential) override;
    bool SendItem(IRegisterItem* item) override;
    bool ReadDefinition(std::int32_t slot) override;
    bool ReadRecords(RegisterRecord* records, std::uint32_t count) override;
    bool ReadList(IRegisterItemList* list) override;
    bool ReadItem(IRegisterItem* item) override;
    bool SendVoltages(IRegisterItemList* list) override;
    bool SendVoltage(IRegisterItem* item) override;
    bool MeasureVoltageList(IRegisterItemList* list, std::uint32_t samples, std::uint32_t statistic,
                            std::uint32_t interval) override;
    bool MeasureVoltage(IRegisterItem* item, std::uint32_t samples, std::uint32_t statistic,
                        std::uint32_t interval) override;
    bool MeasureMonitorList(IRegisterItemList* list, std::uint32_t samples, std::uint32_t statistic,
                            std::uint32_t interval, std::uint8_t range) override;
    bool MeasureMonitor(IRegisterItem* item, std::uint32_t samples, std::uint32_t statistic, std::uint32_t interval,
                        std::uint8_t range) override;
    std::uint32_t ExportRecords(RegisterRecord* records, std::uint32_t capacity, std::int32_t slot) override;

    // The item that owns a bit of a slot, or null.
    virtual IRegisterItem* FindItem(std::uint8_t table, std::uint32_t address, std::uint8_t bitPosition,
                                    std::int32_t slot);

    // Multi-channel definitions.
    bool LoadMultiInfo(std::uint32_t slot, std::uint32_t channelMask, std::uint32_t mode, const char* name,
                       std::uint32_t number, std::uint8_t multiChannel);
    // Always true: no operation depends on the combination.
    bool SetCombination(std::int32_t role, std::uint32_t channel, std::uint32_t mode, const char* targetName,
                        const char* secondName);
    bool SetHighAddress(std::uint16_t high, std::uint8_t table, std::int32_t slot);

    const CRegisterTranslatorConfig& GetConfig() const { return m_config; }

private:
    using AddressIndex = std::map<std::uint32_t, std::int32_t>;
    using Queue = std::vector<std::shared_ptr<CSendRegisterData>>;

    // The forwarding observer: the user's, with the topmost bit in styles.
    void OnProgress(std::uint64_t total, std::uint64_t done) override;
    void OnWritten(std::uint32_t startAddress, const std::uint8_t* bytes, std::uint32_t count) override;
    std::int32_t OnMessage(std::int32_t kind, const char* text, std::uint32_t style) override;

    std::vector<CRegisterItemList>& Table(std::uint8_t table);
    std::vector<AddressIndex>& Indexes(std::uint8_t table);
    CRegisterItemList* Slot(std::uint8_t table, std::int32_t slot);
    void IndexPortion(AddressIndex& index, std::uint32_t address, std::uint8_t bitPosition, std::int32_t item);

    // Sending (RegisterTranslatorSend.cpp).
    void Barrier();
    bool SendSequential(IRegisterItemList& list);
    bool SendGrouped(IRegisterItemList& list);
    // Opens the board for a batch and checks it; kind 0 when the board is absent.
    bool OpenChecked();
    // The value a voltage register sends, calibrated (the calibration read
    // once per send) and range-checked; false when the user refuses an
    // out-of-range voltage. Without `ask` the range result is not used.
    bool VoltageValue(IRegisterItem& item, std::uint32_t& value, bool& calibrationLoaded, bool recordRequest, bool ask);
    bool CheckValue(IRegisterItem& item, std::uint32_t shownValue, std::uint32_t value);
    // The checks before a send: the board opened, with the board message
    // when it stays closed; a register's own value fitting its bits.
    bool EnsureBoardOpen();
    bool CheckItemValue(IRegisterItem* item);
    // The value an item sends, or false when a check refuses it.
    bool ValueToSend(IRegisterItem& item, std::uint32_t& value, bool& calibrationLoaded, bool recordRequest);
    // Composes each portion's byte into the entry; a byte the entry refuses
    // closes it (through `close`) and starts the next one.
    void QueueItemBytes(IRegisterItem& item, std::uint32_t value, CSendRegisterData::ByteMap& bytes,
                        std::shared_ptr<CSendRegisterData>& entry,
                        const std::function<void(std::shared_ptr<CSendRegisterData>&)>& close);
    // Appends the entry between the board waits of its start address.
    void AppendWithVkrWaits(const std::shared_ptr<CSendRegisterData>& entry, Queue& queue) const;
    bool SendEntry(CSendRegisterData& entry, std::uint64_t total, std::uint64_t done);

    // Read-back (RegisterTranslatorRead.cpp).
    bool ReadBack(IRegisterItemList& list);

    // Measurements (RegisterTranslatorVoltage.cpp).
    bool SampleVoltage(IRegisterItem& item, std::uint32_t samples, std::uint32_t statistic, std::uint32_t interval);
    bool SampleMonitor(IRegisterItem& item, std::uint32_t samples, std::uint32_t statistic, std::uint32_t interval,
                       std::uint8_t range);
    bool ReadSample(std::uint32_t channel, std::uint8_t (&sample)[2]);
    bool WriteBoardByte(std::uint32_t address, std::uint8_t value);

    CRegisterTranslatorConfig m_config;
    std::vector<CRegisterItemList> m_definitions;
    std::vector<CRegisterItemList> m_information;
    IObserver* m_observer = nullptr;
    std::vector<AddressIndex> m_informationIndexes;
    std::vector<AddressIndex> m_definitionIndexes;
    CPRICtrlCom* m_transport;
    CVoltageUnitAdjuster* m_adjuster;
};

// The voltage item of a voltage register, or null for any other item.
IVoltageItem* VoltageRegisterOf(IRegisterItem* item);
// The 64-bit key of a register byte: slave in bits 32..63.
std::uint64_t ByteKey(const IRegisterItem& item, const IRegisterAddress& portion);

}  // namespace reg
