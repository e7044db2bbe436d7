#pragma once

#include <cstdint>

#include "winlayer/CWnd.h"

// A panel. Its template number names the panel's layout in the driver's
// resources; no panel is ever shown.
class CDialog : public CWnd
{
public:
    explicit CDialog(std::uint32_t templateId = 0) : m_templateId(templateId) {}

    virtual void OnOK() {}                        // 22
    virtual bool OnInitDialog() { return true; }  // 23
    virtual void OnCancel() {}                    // 24
    virtual void EndDialog(int /*result*/) {}     // 25

    std::uint32_t GetTemplateId() const { return m_templateId; }

private:
    std::uint32_t m_templateId;
};
