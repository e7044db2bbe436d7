/*
 * Gives the item value semantics: a copy gets its own voltage item, so changing one item's
 * voltages never touches the other, while a move hands the pointer over.
 */
#include "regmodel/RegisterItem.h"
#include "regmodel/VoltageItem.h"

namespace reg {

namespace {

std::shared_ptr<CVoltageItem> DeepCopy(const std::shared_ptr<CVoltageItem>& voltage)
{
    return voltage ? std::make_shared<CVoltageItem>(*voltage) : nullptr;
}

}  // namespace

CRegisterItem::CRegisterItem() = default;

CRegisterItem::CRegisterItem(const CRegisterItem& other)
    : CRegisterItemBase(other), m_sourceText(other.m_sourceText), m_voltage(DeepCopy(other.m_voltage))
{
}

CRegisterItem& CRegisterItem::operator=(const CRegisterItem& other)
{
    if (this != &other) {
        CRegisterItemBase::operator=(other);
        m_sourceText = other.m_sourceText;
        m_voltage = DeepCopy(other.m_voltage);
    }
    return *this;
}

CRegisterItem::CRegisterItem(CRegisterItem&& other) noexcept = default;

CRegisterItem& CRegisterItem::operator=(CRegisterItem&& other) noexcept = default;

CRegisterItem::CRegisterItem(const IRegisterItem& other)
{
    CopyFrom(other);
    // Must follow CopyFrom, because parsing needs the copied comment and address portions. A
    // comment that does not parse leaves the voltage item null.
    if (m_kind == kVoltageRegisterLine) CreateVoltageItem(*this);
}

CRegisterItem::~CRegisterItem() = default;

const IVoltageItem* CRegisterItem::GetVoltageItem() const
{
    // Changing the kind hides the stored voltage item without freeing it; setting the voltage
    // register kind again brings it back.
    return m_kind == kVoltageRegisterLine ? m_voltage.get() : nullptr;
}

IVoltageItem* CRegisterItem::GetVoltageItem()
{
    return m_kind == kVoltageRegisterLine ? m_voltage.get() : nullptr;
}

void CRegisterItem::AddAddress(const CRegisterAddress& portion)
{
    m_addresses.push_back(portion);
}

}  // namespace reg
