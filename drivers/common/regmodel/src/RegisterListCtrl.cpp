/*
 * Supplies a four-column register list with its headers, cell texts and text alignment. A row
 * number picks an item from m_rows and a column number picks its name, value, addresses or
 * comment. The order of kColumns and the cases in GetItemText and GetCellFormat must change
 * together, since only the column number ties them. Cell texts are built anew on each call.
 */
#include "regmodel/RegisterListCtrl.h"

#include <array>

#include "winlayer/ModuleStrings.h"

namespace {

constexpr int kSizeToHeader = -2;
constexpr int kLeftAligned = 0;
constexpr int kCentred = 2;

constexpr std::array<COwnerDrawListCtrl::Column, 4> kColumns = {{
    {winlayer::kColumnName, kLeftAligned, kSizeToHeader},
    {winlayer::kColumnValue, kCentred, kSizeToHeader},
    {winlayer::kColumnAddress, kLeftAligned, kSizeToHeader},
    {winlayer::kColumnExplain, kLeftAligned, kSizeToHeader},
}};

// Text-drawing flags: vertically centred, then left, right or centred.
constexpr std::uint32_t kCentredLeft = 4;
// The flags add up: 4 centres vertically, 2 aligns right and 1 centres horizontally, so 6 is 4 + 2
// and 5 is 4 + 1.
constexpr std::uint32_t kCentredRight = 6;
constexpr std::uint32_t kCentredBoth = 5;

// Unlike a definition file's value text: no "u", a signed value printed as
// a 32-bit number, and made for every kind of item.
CString ValueCell(const reg::IRegisterItem& item)
{
    CString text;
    if (item.TestAttribute(reg::kHexadecimal)) {
        text.Format("%Xh", item.GetValue());
    } else if (item.TestAttribute(reg::kSigned)) {
        // The sign is taken from bit 31, whatever the item's bit fields are: 0xFFFFFFFF shows
        // "-1s", but 15 in a four-bit register shows "15s".
        text.Format("%ds", static_cast<std::int32_t>(item.GetValue()));
    } else {
        text.Format("%u", item.GetValue());
    }
    // The access letter follows the number's own suffix, as in "2hw"; write-only wins if both
    // attributes are set.
    if (item.TestAttribute(reg::kWriteOnly)) {
        text += "w";
    } else if (item.TestAttribute(reg::kReadOnly)) {
        text += "r";
    }
    return text;
}

CString AddressCell(const reg::IRegisterItem& item)
{
    CString text;
    // One group of address, bit position and bit length per portion, as in "00120034 0 8 00340056
    // 1 4".
    for (std::size_t i = 0; i < item.GetAddressCount(); ++i) {
        const reg::IRegisterAddress& portion = *item.GetAddress(i);
        text.AppendFormat("%08X %d %d ", portion.GetAddress(), portion.GetBitPosition(), portion.GetBitLength());
    }
    text.TrimRight();
    return text;
}

}  // namespace

CRegisterListCtrl::CRegisterListCtrl(reg::CRegisterTranslator* translator) : m_translator(translator) {}

CRegisterListCtrl::~CRegisterListCtrl()
{
    m_edit = EditRecord();
}

const COwnerDrawListCtrl::Column* CRegisterListCtrl::GetColumns(int* count) const
{
    if (count != nullptr) *count = static_cast<int>(kColumns.size());
    return kColumns.data();
}

CString CRegisterListCtrl::GetItemText(int row, int column) const
{
    // Rows out of range and rows without an item give an empty text, so the item is dereferenced
    // only after these checks.
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size() || m_rows[row] == nullptr) return CString();
    const reg::IRegisterItem& item = *m_rows[static_cast<std::size_t>(row)];
    switch (column) {
        case 0:
            return item.GetName(false);
        case 1:
            return ValueCell(item);
        case 2:
            return AddressCell(item);
        case 3:
            return item.GetComment(false);
        default:
            return CString();
    }
}

std::uint32_t CRegisterListCtrl::GetCellFormat(int, int column) const
{
    switch (column) {
        case 0:
        case 2:
        case 3:
            return kCentredLeft;
        case 1:
            return kCentredRight;
        default:
            return kCentredBoth;
    }
}
