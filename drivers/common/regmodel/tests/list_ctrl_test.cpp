/*
 * Checks what the register table hands to its list control: column definitions, cell formats and
 * cell texts. Rows are pointers to items owned elsewhere, and a cell text is worked out from the
 * item on request. A row or column out of range gives an empty text rather than an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "regmodel/RegisterListCtrl.h"
#include "winlayer/ModuleStrings.h"

namespace {

reg::CRegisterItem Register(std::uint32_t value, std::initializer_list<std::size_t> attributes)
{
    reg::CRegisterItem item;
    item.SetKind(reg::kRegisterLine);
    item.SetAttribute(reg::kVisible);
    item.SetName("GAIN");
    item.SetComment("analog gain");
    item.SetValue(value);
    for (const std::size_t bit : attributes) item.SetAttribute(bit);
    item.AddAddress(reg::CRegisterAddress(0x00120034, 0, 8));
    item.AddAddress(reg::CRegisterAddress(0x00120035, 0, 4));
    return item;
}

TEST(RegisterListCtrlTest, Columns)
{
    const CRegisterListCtrl table(nullptr);
    int count = 0;
    const COwnerDrawListCtrl::Column* columns = table.GetColumns(&count);
    ASSERT_EQ(count, 4);
    const char* titles[] = {"Name", "Value", "Address", "Explain"};
    const int formats[] = {0, 2, 0, 0};
    for (int i = 0; i < count; ++i) {
        EXPECT_STREQ(winlayer::LoadModuleString(columns[i].titleEntry), titles[i]);
        EXPECT_EQ(columns[i].format, formats[i]);
        EXPECT_EQ(columns[i].width, -2);
    }
    // The fifth entry asks for a column past the last one, which still gets a format of its own.
    const std::uint32_t cellFormats[] = {4, 6, 4, 4, 5};
    for (int column = 0; column < 5; ++column) EXPECT_EQ(table.GetCellFormat(0, column), cellFormats[column]);
}

TEST(RegisterListCtrlTest, CellTexts)
{
    struct Case
    {
        reg::CRegisterItem item;
        const char* cells[4];
    };
    reg::CRegisterItem hidden = Register(3, {});
    hidden.ResetAttribute(reg::kVisible);
    reg::CRegisterItem wait;
    wait.SetKind(reg::kWaitLine);
    wait.SetName("#WAIT:20");
    wait.SetValue(20);
    // The value cell differs from FormatValueText: the unsigned letter is left out, so 5 reads 5r
    // rather than 5ur, and a wait line shows its number. Hiding replaces the name and comment but
    // leaves value and addresses readable.
    const Case cases[] = {
        {Register(0x1F, {reg::kHexadecimal, reg::kWriteOnly}),
         {"GAIN", "1Fhw", "00120034 0 8 00120035 0 4", "analog gain"}},
        {Register(0xFFFFFFFF, {reg::kSigned}), {"GAIN", "-1s", "00120034 0 8 00120035 0 4", "analog gain"}},
        {Register(5, {reg::kUnsigned, reg::kReadOnly}), {"GAIN", "5r", "00120034 0 8 00120035 0 4", "analog gain"}},
        {hidden, {"Reserve", "3", "00120034 0 8 00120035 0 4", ""}},
        {wait, {"#WAIT:20", "20", "", ""}},
    };
    for (const Case& c : cases) {
        // The table keeps a pointer to this row, so row is declared first and outlives table.
        reg::CRegisterItem row = c.item;
        CRegisterListCtrl table(nullptr);
        table.m_rows.push_back(&row);
        for (int column = 0; column < 4; ++column) EXPECT_EQ(table.GetItemText(0, column), c.cells[column]);
        EXPECT_EQ(table.GetItemText(0, 4), "");
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(table.GetItemText(1, column), "");  // a row beyond the last
            EXPECT_EQ(table.GetItemText(-1, column), "");
        }
    }
}

}  // namespace
