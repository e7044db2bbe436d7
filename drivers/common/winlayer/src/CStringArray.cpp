/*
 * Keeps the texts in a std::vector behind int indexes. A negative index becomes a huge size_t, so
 * at() throws for it too, whereas RemoveAt ignores an index outside the list.
 */
#include "winlayer/CStringArray.h"

CString CStringArray::GetAt(int index) const
{
    return m_items.at(static_cast<std::size_t>(index));
}

void CStringArray::SetAt(int index, const CString& text)
{
    m_items.at(static_cast<std::size_t>(index)) = text;
}

int CStringArray::Add(const CString& text)
{
    m_items.push_back(text);
    return GetSize() - 1;
}

int CStringArray::Append(const CStringArray& other)
{
    m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    return GetSize() - 1;
}

void CStringArray::RemoveAt(int index)
{
    if (index >= 0 && index < GetSize()) m_items.erase(m_items.begin() + index);
}
