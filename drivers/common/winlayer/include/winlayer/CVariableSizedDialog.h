#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "winlayer/CDialog.h"
#include "winlayer/CRect.h"

// A panel whose children follow its size through anchors. Sizing and colour
// act only on a screen window, so here the layout is state that the panel
// code records and reads back.
class CVariableSizedDialog : public CDialog
{
public:
    // Which edges of the panel a child keeps its distance to.
    enum Anchor : std::uint32_t
    {
        kAnchorLeft = 1,
        kAnchorTop = 2,
        kAnchorRight = 4,
        kAnchorBottom = 8,
    };

    using CDialog::CDialog;

    void SetAnchor(std::uint32_t id, std::uint32_t anchors);
    // The anchors of a child; left and top when none were set.
    std::uint32_t GetAnchor(std::uint32_t id) const;
    // The children with anchors, in the order they were first anchored.
    const std::vector<std::uint32_t>& GetAnchoredChildren() const { return m_anchorOrder; }

protected:
    CRect m_initialRect;
    CRect m_currentRect;
    CRect m_minimumRect;
    CRect m_clientRect;

private:
    std::map<std::uint32_t, std::uint32_t> m_anchors;
    std::vector<std::uint32_t> m_anchorOrder;
};
