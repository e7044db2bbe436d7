/*
 * Finds child windows by identifier in a map that owns them, so a returned pointer lives as long
 * as its parent and must not be deleted.
 */
#include "winlayer/CWnd.h"

#include <new>

CWnd* CWnd::FindOrAddChild(std::uint32_t id)
{
    if (CWnd* child = FindChild(id)) return child;
    try {
        auto child = std::make_unique<CWnd>();
        return m_children.emplace(id, std::move(child)).first->second.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CWnd* CWnd::FindChild(std::uint32_t id) const
{
    const auto found = m_children.find(id);
    return found == m_children.end() ? nullptr : found->second.get();
}
