/*
 * Keeps the anchors in a map by child identifier and the order of first anchoring in a vector;
 * setting a child again changes its anchors, not its place.
 */
#include "winlayer/CVariableSizedDialog.h"

void CVariableSizedDialog::SetAnchor(std::uint32_t id, std::uint32_t anchors)
{
    const auto [entry, added] = m_anchors.insert_or_assign(id, anchors);
    if (added) {
        try {
            m_anchorOrder.push_back(id);
        } catch (...) {
            m_anchors.erase(entry);  // both or neither
            throw;
        }
    }
}

std::uint32_t CVariableSizedDialog::GetAnchor(std::uint32_t id) const
{
    const auto found = m_anchors.find(id);
    return found == m_anchors.end() ? kAnchorLeft | kAnchorTop : found->second;
}
