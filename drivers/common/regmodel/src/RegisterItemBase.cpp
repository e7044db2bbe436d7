/*
 * Implements the register item once as a template over the address type, and instantiates it for
 * the reg and the global address class. Readers take a raw flag: without it a hidden item shows a
 * substitute name and no comment or texts, with it the stored data. Setters store first and report
 * afterwards, so a false result does not mean that the old value is still there.
 */
#include <stdexcept>

#include "regmodel/RegisterItem.h"
#include "regmodel/RegisterItemRules.h"

namespace reg {

namespace {

template <std::size_t N>
void CheckBit(std::size_t bit)
{
    // Checked ahead of the bitset call, so every bad index throws the same exception text.
    if (bit >= N) ThrowBadBitPosition();
}

}  // namespace

void ThrowBadBitPosition()
{
    throw std::out_of_range("invalid bitset<N> position");
}

template <class Address>
bool CRegisterItemBase<Address>::TestAttribute(std::size_t bit) const
{
    CheckBit<kAttributeCount>(bit);
    return m_attributes.test(bit);
}

template <class Address>
bool CRegisterItemBase<Address>::TestAuxFlag(std::size_t bit) const
{
    CheckBit<kAuxFlagCount>(bit);
    return m_auxFlags.test(bit);
}

template <class Address>
CString CRegisterItemBase<Address>::GetName(bool raw) const
{
    return !raw && IsHidden() ? CString("Reserve") : m_name;
}

template <class Address>
const IRegisterAddress* CRegisterItemBase<Address>::GetAddress(std::size_t index) const
{
    return index < m_addresses.size() ? &m_addresses[index] : nullptr;
}

template <class Address>
IRegisterAddress* CRegisterItemBase<Address>::GetAddress(std::size_t index)
{
    return index < m_addresses.size() ? &m_addresses[index] : nullptr;
}

template <class Address>
CString CRegisterItemBase<Address>::GetComment(bool raw) const
{
    return !raw && IsHidden() ? CString() : m_comment;
}

template <class Address>
std::size_t CRegisterItemBase<Address>::GetTextCount(bool raw) const
{
    return !raw && IsHidden() ? 0 : m_texts.size();
}

template <class Address>
CString CRegisterItemBase<Address>::GetText(bool raw, std::size_t index) const
{
    if ((!raw && IsHidden()) || index >= m_texts.size()) return CString();
    return m_texts[index];
}

template <class Address>
void CRegisterItemBase<Address>::SetAttribute(std::size_t bit)
{
    CheckBit<kAttributeCount>(bit);
    m_attributes.set(bit);
}

template <class Address>
void CRegisterItemBase<Address>::ResetAttribute(std::size_t bit)
{
    CheckBit<kAttributeCount>(bit);
    m_attributes.reset(bit);
}

template <class Address>
void CRegisterItemBase<Address>::SetAuxFlag(std::size_t bit)
{
    CheckBit<kAuxFlagCount>(bit);
    m_auxFlags.set(bit);
}

template <class Address>
void CRegisterItemBase<Address>::ResetAuxFlag(std::size_t bit)
{
    CheckBit<kAuxFlagCount>(bit);
    m_auxFlags.reset(bit);
}

template <class Address>
bool CRegisterItemBase<Address>::SetValue(std::uint32_t value)
{
    m_value = value;
    // The check adds up the bit lengths present now, so addresses added later are not counted in
    // this result.
    return ValueFits(*this, value);
}

template <class Address>
void CRegisterItemBase<Address>::AddAddress(const IRegisterAddress& portion)
{
    Address copy;
    // The address type decides what is copied: reg's class refuses a position above 7, which
    // leaves the length at its default, while the global class accepts it and the length is copied
    // too.
    if (copy.SetAddress(portion.GetAddress()) && copy.SetBitPosition(portion.GetBitPosition())) {
        copy.SetBitLength(portion.GetBitLength());
    }
    m_addresses.push_back(copy);
}

template <class Address>
void CRegisterItemBase<Address>::CopyFrom(const IRegisterItem& other)
{
    // Meant for a new item: addresses and texts are appended to those already there, not replaced.
    // The raw getters are used because a hidden item would otherwise be copied without its real
    // name, comment and texts.
    m_kind = other.GetKind();
    for (std::size_t bit = 0; bit < kAttributeCount; ++bit) m_attributes.set(bit, other.TestAttribute(bit));
    for (std::size_t bit = 0; bit < kAuxFlagCount; ++bit) m_auxFlags.set(bit, other.TestAuxFlag(bit));
    m_name = other.GetName(true);
    m_value = other.GetValue();
    m_value2 = other.GetValue2();
    m_comment = other.GetComment(true);
    for (std::size_t i = 0; i < other.GetAddressCount(); ++i) AddAddress(*other.GetAddress(i));
    for (std::size_t i = 0; i < other.GetTextCount(true); ++i) m_texts.push_back(other.GetText(true, i));
    m_slaveAddress = other.GetSlaveAddress();
}

// The member bodies are in this source file, so another address type needs its own line here or it
// will not link.
template class CRegisterItemBase<reg::CRegisterAddress>;
template class CRegisterItemBase<::CRegisterAddress>;

}  // namespace reg

bool CRegisterItem::SetValue(std::uint32_t value)
{
    // Unlike the template's version, this one accepts a value wider than the field.
    m_value = value;
    return true;
}
