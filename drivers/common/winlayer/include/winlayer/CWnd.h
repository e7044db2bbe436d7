#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "tq/win32/windows_types.h"
#include "winlayer/CPoint.h"
#include "winlayer/CString.h"

// A window without a screen: a state holder for its text and its child
// windows by identifier. Every operation that would need a real window
// answers with a fixed value or does nothing, and no window message is ever
// delivered. The virtual operations keep the desktop class library's order
// so that panels derived from these classes keep theirs; their names here
// are this layer's own.
class CWnd
{
public:
    CWnd() : m_hWnd(reinterpret_cast<HWND>(this)) {}
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    virtual bool PreCreateWindow() { return true; }                         // 1
    virtual void OnInitialUpdate() {}                                       // 2
    virtual void OnPaint() {}                                               // 3
    virtual void OnSize(std::uint32_t /*type*/, int /*cx*/, int /*cy*/) {}  // 4
    virtual void OnMove(int /*x*/, int /*y*/) {}                            // 5
    virtual void OnSetFocus(CWnd* /*previous*/) {}                          // 6
    virtual void OnKillFocus(CWnd* /*next*/) {}                             // 7
    // 8, and 9, which gives the answer of 8.
    virtual std::intptr_t WindowProc(std::uint32_t /*message*/, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/)
    {
        return 0;
    }
    virtual std::intptr_t DefWindowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        return WindowProc(message, wParam, lParam);
    }
    virtual int GetDlgCtrlID() const { return 0; }             // 10
    virtual std::uint32_t GetStyle() const { return 0; }       // 11
    virtual void SetRedraw(bool /*redraw*/) {}                 // 12
    virtual bool ShowWindow(int /*command*/) { return true; }  // 13
    virtual void GetScrollPosition(CPoint* position) const     // 14
    {
        if (position != nullptr) *position = CPoint();
    }
    virtual void SetScrollPosition(const CPoint& /*position*/) {}  // 15
    virtual void GetCaretPosition(CPoint* position) const          // 16
    {
        if (position != nullptr) *position = CPoint();
    }
    virtual void SetCaretPosition(const CPoint& /*position*/) {}  // 17
    virtual bool ClientToScreen(CPoint* point) const              // 18
    {
        if (point != nullptr) *point = CPoint();
        return true;
    }
    virtual bool EnableWindow(bool /*enable*/) { return true; }  // 19
    virtual void OnDestroy() {}                                  // 20
    virtual void PostNcDestroy() {}                              // 21

    // The child with that identifier, made empty and entered when there is
    // none; null, with nothing entered, when memory runs out.
    CWnd* FindOrAddChild(std::uint32_t id);
    // The child with that identifier, or null.
    CWnd* FindChild(std::uint32_t id) const;

    HWND GetSafeHwnd() const { return m_hWnd; }
    const CString& GetWindowText() const { return m_text; }
    void SetWindowText(const CString& text) { m_text = text; }

private:
    // Declared so that the children go before the text.
    HWND m_hWnd;
    CString m_text;
    std::map<std::uint32_t, std::unique_ptr<CWnd>> m_children;
};
