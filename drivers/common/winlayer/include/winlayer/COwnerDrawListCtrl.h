#pragma once

#include <cstdint>

#include "winlayer/CListCtrl.h"
#include "winlayer/CString.h"

// A list control whose subclass supplies its contents: the column table, the
// text of each cell and each cell's text-drawing flags. Drawing needs a
// screen, so here these answers are what a caller reads back.
class COwnerDrawListCtrl : public CListCtrl
{
public:
    struct Column
    {
        std::uint32_t titleEntry;  // string-table entry of the title
        int format;                // list-view column format: 0 left, 1 right, 2 centred
        int width;                 // pixels; -2 sizes the column to its header
    };

    // The column table (owned by the subclass) and its length in `count`.
    virtual const Column* GetColumns(int* count) const = 0;
    // The text of a cell; an empty text for a row or column beyond the end.
    virtual CString GetItemText(int row, int column) const = 0;
    // The text-drawing flags of a cell.
    virtual std::uint32_t GetCellFormat(int row, int column) const = 0;
};
