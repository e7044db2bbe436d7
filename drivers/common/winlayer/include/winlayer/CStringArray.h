#pragma once

#include <vector>

#include "winlayer/CString.h"

// An ordered, zero-based list of texts.
class CStringArray
{
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    // A copy of element `index`; an index outside the list throws
    // std::out_of_range.
    CString GetAt(int index) const;
    void SetAt(int index, const CString& text);
    // Appends and gives the new element's index.
    int Add(const CString& text);
    // Appends copies of every element of `other`, in order, and gives the
    // index of the last element (-1 when the list stays empty).
    int Append(const CStringArray& other);
    void RemoveAt(int index);
    void RemoveAll() { m_items.clear(); }

private:
    std::vector<CString> m_items;
};
