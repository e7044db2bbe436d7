#pragma once

#include <cstdint>
#include <vector>

#include "regmodel/RegisterItem.h"
#include "winlayer/COwnerDrawListCtrl.h"
#include "winlayer/CString.h"

namespace reg {
class CRegisterTranslator;
}

// The register panel's table: one row per register item, with the columns
// name, value, address and explanation. Without a screen, the cell texts
// are what it produces.
class CRegisterListCtrl : public COwnerDrawListCtrl
{
public:
    // The panel's edit state of the selected cell.
    struct EditRecord
    {
        std::uint32_t row = 0;
        std::uint32_t column = 0;
        std::uint32_t flags = 0;
        CString text;
        CString originalText;
    };

    // `translator` is kept for the panel; nothing here uses it.
    explicit CRegisterListCtrl(reg::CRegisterTranslator* translator);
    ~CRegisterListCtrl() override;

    const Column* GetColumns(int* count) const override;
    // Empty for a row beyond the last or an unknown column.
    CString GetItemText(int row, int column) const override;
    std::uint32_t GetCellFormat(int row, int column) const override;

    reg::CRegisterTranslator* GetTranslator() const { return m_translator; }

    // The rows refer to items owned by whoever filled them.
    std::vector<reg::IRegisterItem*> m_rows;
    EditRecord m_edit;

private:
    reg::CRegisterTranslator* m_translator;
};
