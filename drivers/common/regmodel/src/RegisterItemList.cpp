/*
 * Keeps register items in order, either as the list's own copies or as plain pointers to items
 * held elsewhere. The lists in reg answer a bad index with null and ignore it when removing. The
 * global handle list throws on a bad index instead, and takes no items through Add or Insert.
 */
#include "regmodel/RegisterItemList.h"

#include <algorithm>
#include <stdexcept>

namespace reg {

namespace {

template <class Items>
void InsertAt(Items& items, std::size_t index, typename Items::value_type element)
{
    // Appends, then rotates the new element into place: X put at 1 in A B C goes from A B C X to A
    // X B C. An index at or past the end just leaves it last.
    items.push_back(std::move(element));
    if (index < items.size() - 1)
        std::rotate(items.begin() + static_cast<std::ptrdiff_t>(index), items.end() - 1, items.end());
}

template <class Items>
void EraseAt(Items& items, std::size_t index)
{
    if (index < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace

const IRegisterItem* CRegisterItemList::GetAt(std::size_t index) const
{
    return index < m_items.size() ? &m_items[index] : nullptr;
}

IRegisterItem* CRegisterItemList::GetAt(std::size_t index)
{
    return index < m_items.size() ? &m_items[index] : nullptr;
}

bool CRegisterItemList::Add(IRegisterItem* item)
{
    if (item == nullptr) return false;
    // The list builds its own item from the argument, so later changes to the caller's object do
    // not reach it.
    m_items.emplace_back(*item);
    return true;
}

bool CRegisterItemList::Insert(std::size_t index, IRegisterItem* item)
{
    if (item == nullptr) return false;
    InsertAt(m_items, index, CRegisterItem(*item));
    return true;
}

void CRegisterItemList::RemoveAt(std::size_t index)
{
    // Later items move down by one, so indexes and pointers taken from GetAt before this no longer
    // name the same item.
    EraseAt(m_items, index);
}

const IRegisterItem* CRegisterItemHandleList::GetAt(std::size_t index) const
{
    return index < m_handles.size() ? m_handles[index] : nullptr;
}

IRegisterItem* CRegisterItemHandleList::GetAt(std::size_t index)
{
    return index < m_handles.size() ? m_handles[index] : nullptr;
}

bool CRegisterItemHandleList::Add(IRegisterItem* item)
{
    // A null handle is stored too, so null from GetAt can mean an empty entry as well as a bad
    // index.
    m_handles.push_back(item);
    return true;
}

bool CRegisterItemHandleList::Insert(std::size_t index, IRegisterItem* item)
{
    InsertAt(m_handles, index, item);
    return true;
}

void CRegisterItemHandleList::RemoveAt(std::size_t index)
{
    EraseAt(m_handles, index);
}

}  // namespace reg

namespace {

[[noreturn]] void ThrowBadSubscript()
{
    throw std::out_of_range("invalid vector<T> subscript");
}

}  // namespace

const reg::IRegisterItem* CRegisterItemHandleList::GetAt(std::size_t index) const
{
    if (index >= m_handles.size()) ThrowBadSubscript();
    return m_handles[index];
}

reg::IRegisterItem* CRegisterItemHandleList::GetAt(std::size_t index)
{
    if (index >= m_handles.size()) ThrowBadSubscript();
    return m_handles[index];
}

bool CRegisterItemHandleList::Add(reg::IRegisterItem*)
{
    return false;
}

bool CRegisterItemHandleList::Insert(std::size_t, reg::IRegisterItem*)
{
    return false;
}
