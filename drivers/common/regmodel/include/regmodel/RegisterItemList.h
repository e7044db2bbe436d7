#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "regmodel/RegisterItem.h"
#include "winlayer/CString.h"

namespace reg {

// Items reached by index. An index out of range gives null from GetAt and
// is ignored by RemoveAt; Insert beyond the end appends.
class IRegisterItemList
{
public:
    virtual std::size_t GetCount() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual const IRegisterItem* GetAt(std::size_t index) const = 0;
    virtual IRegisterItem* GetAt(std::size_t index) = 0;
    virtual void Clear() = 0;
    virtual void Resize(std::size_t count) = 0;
    virtual bool Add(IRegisterItem* item) = 0;
    virtual bool Insert(std::size_t index, IRegisterItem* item) = 0;
    virtual void RemoveAt(std::size_t index) = 0;
    virtual ~IRegisterItemList() = default;
};

// What the translator records about a definition loaded into one of its
// information slots.
struct MultiInformation
{
    std::uint32_t mode = 0;
    std::uint32_t slotNumber = 0;
    std::uint32_t channelMask = 0;
    CString name;
    std::uint32_t number = 0;
    std::uint8_t loaded = 0;
    std::uint8_t multiChannel = 0;
};

// Owns its items. Items added through the interface are new items built
// from the given ones; pointers from GetAt last until the next change.
class CRegisterItemList : public IRegisterItemList
{
public:
    std::size_t GetCount() const override { return m_items.size(); }
    bool IsEmpty() const override { return m_items.empty(); }
    const IRegisterItem* GetAt(std::size_t index) const override;
    IRegisterItem* GetAt(std::size_t index) override;
    void Clear() override { m_items.clear(); }
    void Resize(std::size_t count) override { m_items.resize(count); }
    // False for a null item.
    bool Add(IRegisterItem* item) override;
    bool Insert(std::size_t index, IRegisterItem* item) override;
    void RemoveAt(std::size_t index) override;

    // Appends the item itself, its source text and voltage item included.
    void Append(CRegisterItem item) { m_items.push_back(std::move(item)); }
    const CRegisterItem& Item(std::size_t index) const { return m_items.at(index); }

    MultiInformation m_info;

private:
    std::vector<CRegisterItem> m_items;
};

// Refers to items owned elsewhere; the caller keeps them alive.
class CRegisterItemHandleList : public IRegisterItemList
{
public:
    std::size_t GetCount() const override { return m_handles.size(); }
    bool IsEmpty() const override { return m_handles.empty(); }
    const IRegisterItem* GetAt(std::size_t index) const override;
    IRegisterItem* GetAt(std::size_t index) override;
    void Clear() override { m_handles.clear(); }
    void Resize(std::size_t count) override { m_handles.resize(count, nullptr); }
    bool Add(IRegisterItem* item) override;
    bool Insert(std::size_t index, IRegisterItem* item) override;
    void RemoveAt(std::size_t index) override;

protected:
    std::vector<IRegisterItem*> m_handles;
};

}  // namespace reg

// The older handle list of the direct register commands: items cannot be
// added through the interface, and GetAt out of range throws
// std::out_of_range "invalid vector<T> subscript".
class CRegisterItemHandleList : public reg::CRegisterItemHandleList
{
public:
    const reg::IRegisterItem* GetAt(std::size_t index) const override;
    reg::IRegisterItem* GetAt(std::size_t index) override;
    bool Add(reg::IRegisterItem* item) override;
    bool Insert(std::size_t index, reg::IRegisterItem* item) override;

    // How the older commands fill the list.
    void AddHandle(reg::IRegisterItem* item) { m_handles.push_back(item); }
};
