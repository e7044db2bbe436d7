#pragma once

#include <cstdint>

#include "winlayer/CWnd.h"

// One exchange between a panel's members and its child windows.
struct CDataExchange
{
    std::uint32_t m_bSaveAndValidate;  // 0: members to windows; otherwise windows to members
    CWnd* m_pDlgWnd;                   // the panel
};

// Direction 0 copies the text of `window` into the panel's child `id`;
// otherwise the child's text into `window`. A missing record, panel or child
// makes the exchange do nothing.
void ExchangeText(const CDataExchange* exchange, std::uint32_t id, CWnd& window);

// Direction 0 writes `value` as "%u" into the child's text. Otherwise the
// child's text is stored into `value` only when the whole text is a decimal
// number within the 32-bit signed range; else `value` stays.
void ExchangeUnsigned(const CDataExchange* exchange, std::uint32_t id, std::uint32_t& value);
