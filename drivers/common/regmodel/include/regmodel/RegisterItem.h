#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "regmodel/RegisterAddress.h"
#include "winlayer/CString.h"

namespace reg {

class IVoltageItem;
class CVoltageItem;

// The line kind of a definition file line.
enum RegisterItemKind : std::uint32_t
{
    kOtherLine = 0,
    kRegisterLine = 1,
    kVoltageRegisterLine = 2,
    kAddressHighLine = 3,
    kWaitLine = 4,
    kCommentLine = 5,
};

// Attribute flag numbers; bit 0 is never set.
enum RegisterAttribute : std::size_t
{
    kWriteOnly = 1,
    kReadOnly = 2,
    kHexadecimal = 3,
    kSigned = 4,
    kUnsigned = 5,
    kVisible = 6,
};

inline constexpr std::size_t kAttributeCount = 7;
inline constexpr std::size_t kAuxFlagCount = 5;

// One line of a register definition file. A hidden item (a register of an
// encoded file) shows "Reserve" as its name, no comment and no bit-field
// texts unless `raw` asks for the stored contents.
class IRegisterItem
{
public:
    virtual std::uint32_t GetKind() const = 0;
    virtual bool IsRegister() const = 0;
    virtual bool TestAttribute(std::size_t bit) const = 0;
    virtual bool TestAuxFlag(std::size_t bit) const = 0;
    virtual CString GetName(bool raw) const = 0;
    virtual std::uint32_t GetValue() const = 0;
    virtual std::uint32_t GetValue2() const = 0;
    virtual std::size_t GetAddressCount() const = 0;
    virtual const IRegisterAddress* GetAddress(std::size_t index) const = 0;
    virtual IRegisterAddress* GetAddress(std::size_t index) = 0;
    virtual CString GetComment(bool raw) const = 0;
    virtual std::size_t GetTextCount(bool raw) const = 0;
    virtual CString GetText(bool raw, std::size_t index) const = 0;
    virtual const IVoltageItem* GetVoltageItem() const = 0;
    virtual IVoltageItem* GetVoltageItem() = 0;
    virtual void SetKind(std::uint32_t kind) = 0;
    virtual void ClearAttributes() = 0;
    virtual void SetAttribute(std::size_t bit) = 0;
    virtual void ResetAttribute(std::size_t bit) = 0;
    virtual void ClearAuxFlags() = 0;
    virtual void SetAuxFlag(std::size_t bit) = 0;
    virtual void ResetAuxFlag(std::size_t bit) = 0;
    virtual void SetName(const char* name) = 0;
    virtual bool SetValue(std::uint32_t value) = 0;
    virtual void SetValue2(std::uint32_t value) = 0;
    virtual void ClearAddresses() = 0;
    // Appends a validated copy: the position is taken only when the address
    // was, the length only when the position was.
    virtual void AddAddress(const IRegisterAddress& portion) = 0;
    virtual void SetComment(const char* comment) = 0;
    virtual void ClearTexts() = 0;
    virtual void AddText(const char* text) = 0;
    virtual void SetSlaveAddress(std::uint32_t address) = 0;
    virtual std::uint32_t GetSlaveAddress() const = 0;
    virtual ~IRegisterItem() = default;
};

// What both item forms share; `Address` is the portion type they hold.
template <class Address>
class CRegisterItemBase : public IRegisterItem
{
public:
    std::uint32_t GetKind() const override { return m_kind; }
    bool IsRegister() const override { return m_kind == kRegisterLine || m_kind == kVoltageRegisterLine; }
    bool TestAttribute(std::size_t bit) const override;
    bool TestAuxFlag(std::size_t bit) const override;
    CString GetName(bool raw) const override;
    std::uint32_t GetValue() const override { return m_value; }
    std::uint32_t GetValue2() const override { return m_value2; }
    std::size_t GetAddressCount() const override { return m_addresses.size(); }
    const IRegisterAddress* GetAddress(std::size_t index) const override;
    IRegisterAddress* GetAddress(std::size_t index) override;
    CString GetComment(bool raw) const override;
    std::size_t GetTextCount(bool raw) const override;
    CString GetText(bool raw, std::size_t index) const override;
    const IVoltageItem* GetVoltageItem() const override { return nullptr; }
    IVoltageItem* GetVoltageItem() override { return nullptr; }
    void SetKind(std::uint32_t kind) override { m_kind = kind; }
    void ClearAttributes() override { m_attributes.reset(); }
    void SetAttribute(std::size_t bit) override;
    void ResetAttribute(std::size_t bit) override;
    void ClearAuxFlags() override { m_auxFlags.reset(); }
    void SetAuxFlag(std::size_t bit) override;
    void ResetAuxFlag(std::size_t bit) override;
    void SetName(const char* name) override { m_name = CString(name); }
    bool SetValue(std::uint32_t value) override;
    void SetValue2(std::uint32_t value) override { m_value2 = value; }
    void ClearAddresses() override { m_addresses.clear(); }
    void AddAddress(const IRegisterAddress& portion) override;
    void SetComment(const char* comment) override { m_comment = CString(comment); }
    void ClearTexts() override { m_texts.clear(); }
    void AddText(const char* text) override { m_texts.emplace_back(text); }
    void SetSlaveAddress(std::uint32_t address) override { m_slaveAddress = address; }
    std::uint32_t GetSlaveAddress() const override { return m_slaveAddress; }

    // The same for texts that may hold zero bytes.
    void SetName(const CString& name) { m_name = name; }
    void SetComment(const CString& comment) { m_comment = comment; }
    void AddText(const CString& text) { m_texts.push_back(text); }

protected:
    bool IsHidden() const { return IsRegister() && !m_attributes.test(kVisible); }
    // Copies every field an interface can read back, raw.
    void CopyFrom(const IRegisterItem& other);

    std::uint32_t m_kind = kOtherLine;
    std::bitset<kAttributeCount> m_attributes;
    std::bitset<kAuxFlagCount> m_auxFlags;
    CString m_name;
    std::uint32_t m_value = 0;
    std::uint32_t m_value2 = 0;
    CString m_comment;
    std::vector<CString> m_texts;
    std::vector<Address> m_addresses;
    std::uint32_t m_slaveAddress = 0;
};

// The register model's item. Copies deep-copy the voltage item.
class CRegisterItem : public CRegisterItemBase<CRegisterAddress>
{
public:
    CRegisterItem();
    CRegisterItem(const CRegisterItem& other);
    CRegisterItem& operator=(const CRegisterItem& other);
    CRegisterItem(CRegisterItem&& other) noexcept;
    CRegisterItem& operator=(CRegisterItem&& other) noexcept;
    // Copies what the interface shows raw; the source text stays empty and
    // a voltage register gets its voltage item anew from its comment.
    explicit CRegisterItem(const IRegisterItem& other);
    ~CRegisterItem() override;

    const IVoltageItem* GetVoltageItem() const override;
    IVoltageItem* GetVoltageItem() override;
    using CRegisterItemBase::AddAddress;
    // Appends a copy without validation.
    virtual void AddAddress(const CRegisterAddress& portion);

    const CString& GetSourceText() const { return m_sourceText; }
    void SetSourceText(const CString& text) { m_sourceText = text; }
    CVoltageItem* GetVoltage() const { return m_voltage.get(); }
    void SetVoltage(std::shared_ptr<CVoltageItem> voltage) { m_voltage = std::move(voltage); }

private:
    CString m_sourceText;
    std::shared_ptr<CVoltageItem> m_voltage;
};

// Bits of the flag sets are checked by hand so that the message is the one
// callers may see.
[[noreturn]] void ThrowBadBitPosition();

}  // namespace reg

// The older item of the direct register commands: always a register, no
// voltage item, every value accepted, every portion taken as given.
class CRegisterItem : public reg::CRegisterItemBase<CRegisterAddress>
{
public:
    bool IsRegister() const override { return true; }
    bool SetValue(std::uint32_t value) override;
};
