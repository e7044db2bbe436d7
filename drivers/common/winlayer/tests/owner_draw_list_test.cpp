#include <gtest/gtest.h>

#include <string>

#include "winlayer/COwnerDrawListCtrl.h"

namespace {

// A subclass of a test: two columns, three rows of "row,column" texts.
class TwoColumnList : public COwnerDrawListCtrl
{
public:
    const Column* GetColumns(int* count) const override
    {
        static constexpr Column kColumns[] = {{240, 0, -2}, {241, 2, -2}};
        *count = 2;
        return kColumns;
    }
    CString GetItemText(int row, int column) const override
    {
        if (row < 0 || row >= 3 || column < 0 || column >= 2) return CString();
        return CString("%d,%d", row, column);
    }
    std::uint32_t GetCellFormat(int, int column) const override { return column == 1 ? 1u : 0u; }
};

TEST(COwnerDrawListCtrl, asks_its_subclass_for_columns_texts_and_formats)
{
    TwoColumnList list;
    const COwnerDrawListCtrl& base = list;
    int count = 0;
    const COwnerDrawListCtrl::Column* columns = base.GetColumns(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(columns[1].titleEntry, 241u);
    EXPECT_EQ(columns[1].format, 2);
    EXPECT_EQ(std::string(base.GetItemText(2, 1)), "2,1");
    EXPECT_TRUE(base.GetItemText(3, 0).IsEmpty());
    EXPECT_EQ(base.GetCellFormat(0, 1), 1u);
    // It is a window like the others: a list and a window at once.
    CWnd& window = list;
    EXPECT_TRUE(window.EnableWindow(true));
}

}  // namespace
