/*
 * Moves values between a panel's members and its child windows' texts, in the direction that
 * m_bSaveAndValidate gives. Both exchanges find the child through ChildOf, which never creates
 * one. A number read from a window replaces the value only after ParseWholeInt32 has accepted the
 * whole text.
 */
#include "winlayer/DataExchange.h"

#include <cctype>
#include <cerrno>

#include "tq/win32/numbers.h"

namespace {

CWnd* ChildOf(const CDataExchange* exchange, std::uint32_t id)
{
    if (exchange == nullptr || exchange->m_pDlgWnd == nullptr) return nullptr;
    return exchange->m_pDlgWnd->FindChild(id);
}

// A decimal number with an optional sign and nothing around it, within the
// int32 range.
bool ParseWholeInt32(const char* text, std::int32_t& value)
{
    // strtol skips leading white space by itself, so " 17" has to be refused here.
    if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text)) != 0) return false;
    char* end = nullptr;
    errno = 0;
    const std::int32_t parsed = tq::win32::strtol32(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    value = parsed;
    return true;
}

}  // namespace

void ExchangeText(const CDataExchange* exchange, std::uint32_t id, CWnd& window)
{
    CWnd* child = ChildOf(exchange, id);
    if (child == nullptr) return;
    if (exchange->m_bSaveAndValidate == 0) {
        child->SetWindowText(window.GetWindowText());
    } else {
        window.SetWindowText(child->GetWindowText());
    }
}

void ExchangeUnsigned(const CDataExchange* exchange, std::uint32_t id, std::uint32_t& value)
{
    CWnd* child = ChildOf(exchange, id);
    if (child == nullptr) return;
    if (exchange->m_bSaveAndValidate == 0) {
        CString text;
        text.Format("%u", value);
        child->SetWindowText(text);
        return;
    }
    std::int32_t parsed = 0;
    // A negative number passes and wraps: "-1" is stored as 4294967295.
    if (ParseWholeInt32(child->GetWindowText().GetString(), parsed)) value = static_cast<std::uint32_t>(parsed);
}
