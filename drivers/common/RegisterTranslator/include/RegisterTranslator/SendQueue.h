#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "RegisterTranslator/PRICtrlCom.h"
#include "RegisterTranslator/RegisterTranslatorConfig.h"
#include "regmodel/TranslatorObserver.h"

namespace reg {

// A run of consecutive register bytes with the bits queued per byte,
// written in one transfer, merged with the device's current bytes where not
// every bit is queued.
class CSendRegisterData
{
public:
    using ByteMap = std::unordered_map<std::uint64_t, std::uint32_t>;

    CSendRegisterData() = default;
    virtual ~CSendRegisterData() = default;

    // Queues the mask's bits of `value` for the byte address; false when the
    // bits are queued already or the address cannot join the run.
    bool AddByte(std::uint64_t address, std::uint8_t mask, std::uint8_t value, bool mayExtend);
    virtual bool Send(CPRICtrlCom& transport, const CRegisterTranslatorConfig& configuration,
                      ITranslatorObserver* observer);

    std::uint64_t GetStartAddress() const { return m_start; }
    const std::uint8_t* GetData() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    std::uint32_t GetSize() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    // Fills the bits no item queued from the bytes known for their address.
    void FillUnmaskedBits(const ByteMap& known);

private:
    std::uint8_t MaskAt(std::uint64_t address) const;
    // The bytes to write: merged with the device's bytes unless every bit is
    // queued or the read fails.
    std::vector<std::uint8_t> MergeWithDevice(CPRICtrlCom& transport,
                                              const CRegisterTranslatorConfig& configuration) const;
    void DumpFields(CPRICtrlCom& transport) const;

    std::uint64_t m_start = 0;
    std::uint64_t m_last = 0;
    std::vector<std::uint8_t> m_bytes;
    std::unordered_map<std::uint64_t, std::uint8_t> m_masks;
};

// A pause of the send sequence.
class CSendWaitData : public CSendRegisterData
{
public:
    explicit CSendWaitData(std::uint32_t milliseconds) : m_milliseconds(milliseconds) {}

    bool Send(CPRICtrlCom& transport, const CRegisterTranslatorConfig& configuration,
              ITranslatorObserver* observer) override;
    std::uint32_t GetWait() const { return m_milliseconds; }

private:
    std::uint32_t m_milliseconds;
};

}  // namespace reg
