#pragma once

#include "KiteMacroCommon.h"

class CDviRegDataTableIF;

// dvi.register(address [, lsb [, length]]) = value: changes the DVI
// register table only. Without an assigned value it does nothing.
class CMacroCategoryCmdDvi_Register : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdDvi_Register(CDviRegDataTableIF* dviTable);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CDviRegDataTableIF* m_dviTable;
};

// dvi.send(): the whole DVI table to the board; dvi.send(address [, lsb [,
// length]]) = value: one field into the table and to the board.
class CMacroCategoryCmdDvi_Send : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdDvi_Send(CDviRegDataTableIF* dviTable);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CDviRegDataTableIF* m_dviTable;
};
