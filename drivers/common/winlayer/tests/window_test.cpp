/*
 * Checks the window classes as plain objects. A window finds or makes its children by identifier
 * and owns them, and many of its operations just give a fixed answer. The derived classes are used
 * through the same base, and some add state of their own, such as a stored progress range, a
 * template identifier or the anchors of children.
 */
#include <gtest/gtest.h>

#include "winlayer/CButton.h"
#include "winlayer/CComboBox.h"
#include "winlayer/CDialog.h"
#include "winlayer/CProgressCtrl.h"
#include "winlayer/CRect.h"
#include "winlayer/CScrollBar.h"
#include "winlayer/CSpinButtonCtrl.h"
#include "winlayer/CVariableSizedDialog.h"
#include "winlayer/CWnd.h"

namespace {

TEST(CWnd, find_or_add_child_twice_gives_the_same_child)
{
    CWnd panel;
    CWnd* first = panel.FindOrAddChild(1001);
    ASSERT_NE(first, nullptr);
    // The identifier is the key: asking again gives the existing child. FindChild, in contrast,
    // makes nothing and gives null for an unknown identifier.
    EXPECT_EQ(panel.FindOrAddChild(1001), first);
    EXPECT_EQ(panel.FindChild(1001), first);
    EXPECT_NE(panel.FindOrAddChild(1002), first);
    EXPECT_EQ(panel.FindChild(7), nullptr);
    EXPECT_TRUE(first->GetWindowText().IsEmpty());
}

TEST(CWnd, children_go_with_their_parent)
{
    // A child owning grandchildren: destroying the parent frees them all
    // (the sanitizer builds see any leak or double free).
    auto panel = std::make_unique<CWnd>();
    CWnd* child = panel->FindOrAddChild(1);
    child->FindOrAddChild(2)->SetWindowText("grandchild");
    child->SetWindowText("child");
    // The panel owns the whole tree, so child dangles from here on and must not be used or
    // deleted.
    panel.reset();
}

TEST(CWnd, the_handle_is_the_object_itself)
{
    CWnd window;
    // Since the handle is the object's address, it is valid just as long as the object lives.
    EXPECT_EQ(static_cast<void*>(window.GetSafeHwnd()), static_cast<void*>(&window));
}

// A panel that overrides only position 8: position 9 answers with it.
class AnsweringWindow : public CWnd
{
public:
    std::intptr_t WindowProc(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 42; }
};

TEST(CWnd, inert_operations_give_their_fixed_answers)
{
    CWnd window;
    CPoint point(5, 6);
    EXPECT_TRUE(window.PreCreateWindow());
    EXPECT_EQ(window.WindowProc(1, 2, 3), 0);
    EXPECT_EQ(window.DefWindowProc(1, 2, 3), 0);
    EXPECT_EQ(window.GetDlgCtrlID(), 0);
    EXPECT_EQ(window.GetStyle(), 0u);
    EXPECT_TRUE(window.ShowWindow(5));
    window.GetScrollPosition(&point);
    EXPECT_EQ(point.x, 0);
    // Set back to non-zero values before the next call, so that a zero afterwards proves that the
    // call wrote it.
    point = CPoint(5, 6);
    window.GetCaretPosition(&point);
    EXPECT_EQ(point.y, 0);
    point = CPoint(5, 6);
    EXPECT_TRUE(window.ClientToScreen(&point));
    EXPECT_EQ(point.x, 0);
    // A null point is accepted and gives the same answer.
    EXPECT_TRUE(window.ClientToScreen(nullptr));
    EXPECT_TRUE(window.EnableWindow(false));
    // DefWindowProc answers through the virtual WindowProc, so an override gives 42 here and the
    // plain window 0. An override that calls DefWindowProc would therefore come back to itself.
    EXPECT_EQ(AnsweringWindow().DefWindowProc(0, 0, 0), 42);
}

TEST(DerivedWindows, add_their_fixed_answers)
{
    CDialog dialog(104);
    EXPECT_EQ(dialog.GetTemplateId(), 104u);
    EXPECT_TRUE(dialog.OnInitDialog());
    CButton button;
    EXPECT_TRUE(button.SetButtonStyle(1));

    CProgressBarCtrl progress;
    // Storing a range leaves the current limits alone: the upper one stays 0 until RestoreRange
    // applies 3 and 90 and returns the upper limit.
    progress.SetStoredRange(3, 90);
    EXPECT_EQ(progress.GetCurrentUpper(), 0);
    EXPECT_EQ(progress.RestoreRange(), 90);
    EXPECT_EQ(progress.GetCurrentLower(), 3);
    EXPECT_EQ(progress.GetCurrentUpper(), 90);

    // The controls without answers of their own are windows like any other.
    CSpinButtonCtrl spin;
    CComboBox combo;
    CScrollBarCtrl scroll;
    // The casts give the braced list one element type, which three different pointer types would
    // not.
    for (CWnd* control : {static_cast<CWnd*>(&spin), static_cast<CWnd*>(&combo), static_cast<CWnd*>(&scroll)}) {
        EXPECT_TRUE(control->ShowWindow(0));
    }
}

TEST(CVariableSizedDialog, keeps_anchors_by_identifier_in_first_anchored_order)
{
    CVariableSizedDialog dialog(106);
    // An identifier that was never anchored answers with left and top.
    EXPECT_EQ(dialog.GetAnchor(5), CVariableSizedDialog::kAnchorLeft | CVariableSizedDialog::kAnchorTop);
    dialog.SetAnchor(9, CVariableSizedDialog::kAnchorRight);
    dialog.SetAnchor(5, CVariableSizedDialog::kAnchorBottom);
    // Anchoring 9 again replaces its flags but not its place, so the order stays 9, 5.
    dialog.SetAnchor(9, CVariableSizedDialog::kAnchorLeft | CVariableSizedDialog::kAnchorRight);
    EXPECT_EQ(dialog.GetAnchor(9), CVariableSizedDialog::kAnchorLeft | CVariableSizedDialog::kAnchorRight);
    EXPECT_EQ(dialog.GetAnchoredChildren(), (std::vector<std::uint32_t>{9, 5}));
}

TEST(Geometry, empty_values_have_zero_coordinates)
{
    // A const object without an initializer compiles only if the class has its own default
    // constructor or member initializers.
    const CRect rect;
    EXPECT_EQ(rect.left + rect.top + rect.right + rect.bottom, 0);
    const CRect set(1, 2, 3, 4);
    EXPECT_EQ(set.bottom, 4);
    const CPoint point;
    EXPECT_EQ(point.x + point.y, 0);
}

}  // namespace
